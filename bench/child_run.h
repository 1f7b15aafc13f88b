// A program run as a child, with its own peak resident memory and its time:
// the benchmarks of whole `siteaudit` runs share it. The peak is taken by
// /usr/bin/time, whose child starts from a small process: a child spawned
// from the benchmark itself counts the benchmark's pages (its served pages)
// until it runs the program. The child runs in a process group of its own.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace audit::bench {

struct ChildRun {
  int status = -1;  // the exit status; -1 when it did not exit
  double peak_mb = 0;
  double seconds = 0;
};

// Runs `args` with its standard output in `out` (made or emptied). While it
// runs, `watch` (when given) is called every 100 ms with its process group
// until it answers true.
inline ChildRun run_child(std::vector<std::string> args, const std::string& out = "/dev/null",
                          const std::function<bool(pid_t)>& watch = {}) {
  const std::string peak_file = "/tmp/child_run." + std::to_string(getpid()) + ".peak";
  args.insert(args.begin(), {"/usr/bin/time", "-f", "%M", "-o", peak_file});
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid;
  ChildRun r;
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  const int spawned = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) return r;
  siginfo_t info{};
  while (watch && waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0 &&
         !watch(pid)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // The last line is the peak in KB (a line before it names a signal).
  std::ifstream peak(peak_file);
  std::string line, last;
  while (std::getline(peak, line)) last = line;
  r.peak_mb = last.empty() ? 0 : std::stod(last) / 1024.0;
  std::remove(peak_file.c_str());
  return r;
}

}  // namespace audit::bench
