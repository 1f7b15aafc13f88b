// Runs a program through the shell for the end-to-end tests and keeps what
// it wrote. Header-only.
//
//   ProgramRun run = run_program(shell_word(SITEAUDIT_BIN) + " page URL", dir + "/err");
//   EXPECT_EQ(run.status, 0) << run.err;
#ifndef AUDIT_TESTS_SUPPORT_PROGRAM_RUN_H_
#define AUDIT_TESTS_SUPPORT_PROGRAM_RUN_H_

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/shell_word.h"

namespace audit::testing {

// The program writes the system's reasons (strerror) in the language of its
// locale, which it takes from the environment, and its log lines in local
// time: every program these tests start runs in C.UTF-8 and UTC, whatever
// the caller's LANG, LANGUAGE, LC_* and TZ. Set once, before main, while
// the test binary has no other thread.
inline const bool kChildEnvironmentFixed = [] {
  setenv("LC_ALL", "C.UTF-8", 1);
  unsetenv("LANGUAGE");
  setenv("TZ", "UTC", 1);
  return true;
}();

struct ProgramRun {
  int status = -1;  // the exit status; -1 when it did not exit
  int signal = 0;   // the signal that ended it, if one did
  std::string out, err;
};

inline std::string slurp(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream s;
  s << file.rdbuf();
  return s.str();
}

// The lines of a program's output, without their line ends.
inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// `command` may end in redirections; standard error goes to `err_path`.
inline ProgramRun run_program(const std::string& command, const std::string& err_path) {
  ProgramRun run;
  FILE* pipe = popen((command + " 2>" + shell_word(err_path)).c_str(), "r");
  if (pipe == nullptr) return run;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) run.out.append(buf, n);
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.err = slurp(err_path);
  return run;
}

// Starts `args` (the program, then its arguments) with standard output on
// `out_fd` (closed here) and standard error into `err_path`, SIGPIPE and
// SIGXFSZ at their default actions as a shell gives them (even where this
// process ignores them); calls `while_running` with its process id, then
// waits. `file_size_limit`: when not 0, the most bytes a file the program
// writes may hold (RLIMIT_FSIZE, as `ulimit -f` sets it). A run that hangs is
// killed after two minutes, so it fails its test instead of holding up the
// suite. `out` stays empty: the caller reads what `out_fd` names.
inline ProgramRun spawn_program(std::vector<std::string> args, int out_fd,
                                const std::string& err_path,
                                const std::function<void(pid_t)>& while_running = nullptr,
                                rlim_t file_size_limit = 0) {
  // Everything is made before the fork: the child of a threaded process
  // may only call async-signal-safe functions.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int err_fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const pid_t pid = fork();
  if (pid == 0) {
    // An ignored signal stays ignored across exec: the defaults are set here.
    sigset_t write_signals;
    sigemptyset(&write_signals);
    for (int s : {SIGPIPE, SIGXFSZ}) {
      signal(s, SIG_DFL);
      sigaddset(&write_signals, s);
    }
    sigprocmask(SIG_UNBLOCK, &write_signals, nullptr);
    if (file_size_limit > 0) {
      rlimit limit;
      getrlimit(RLIMIT_FSIZE, &limit);
      limit.rlim_cur = file_size_limit;
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
    }
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out_fd);
  close(err_fd);
  if (while_running) while_running(pid);
  int status = 0;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > give_up) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ProgramRun run;
  if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  run.err = slurp(err_path);
  return run;
}

}  // namespace audit::testing

#endif  // AUDIT_TESTS_SUPPORT_PROGRAM_RUN_H_
