// Runs a program with some of its threads refused, as a task limit refuses
// them: by the preloaded refuse_threads library (chosen threads, the same in
// every run, as root too), or under a real task limit (RLIMIT_NPROC) as a
// user other than root, which the kernel enforces for such users only.
// Header-only; the target defines REFUSE_THREADS_LIB (the library's path).
#ifndef AUDIT_TESTS_SUPPORT_REFUSED_THREADS_H_
#define AUDIT_TESTS_SUPPORT_REFUSED_THREADS_H_

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/shell_word.h"

namespace audit::testing {

// A shell command's prefix (after exec too): the program it starts may run
// `beyond` threads of the library `of` at once ("libQt6Core": QThreads,
// "libstdc++": std::threads); one more is refused with EAGAIN.
// AddressSanitizer is told to allow the library loaded before its own.
inline std::string refusing_threads(const std::string& of, int beyond = 0) {
  return "env LD_PRELOAD=" + shell_word(REFUSE_THREADS_LIB) + " REFUSE_THREADS_OF=" + of +
         " REFUSE_THREADS_BEYOND=" + std::to_string(beyond) +
         " ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\" ";
}

// The tasks (processes and threads) that run as `uid`.
inline int tasks_of(uid_t uid) {
  int tasks = 0;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return -1;
  while (const dirent* entry = readdir(proc)) {
    const std::string pid = entry->d_name;
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream status("/proc/" + pid + "/status");
    bool owned = false;
    int threads = 0;
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("Uid:", 0) == 0) owned = std::atol(line.c_str() + 4) == static_cast<long>(uid);
      if (line.rfind("Threads:", 0) == 0) threads = std::atoi(line.c_str() + 8);
    }
    if (owned) tasks += threads;
  }
  closedir(proc);
  return tasks;
}

// A user other than root under a task limit, for a shell command's prefix.
struct TaskLimit {
  std::string prefix;       // runs the command as that user, the limit set
  std::string skip_reason;  // why it cannot be done here; "" when it can
};

// The command after `prefix` runs as a user id that runs nothing else (so no
// other program's tasks count against the limit), with room for `tasks`
// tasks: its own process and tasks - 1 threads (no leak check at its end
// under AddressSanitizer). `program` must run as that
// user and `paths` (its settings) be readable: when they are not (a folder
// closed to others on the way), skip_reason says so.
inline TaskLimit task_limit(int tasks, const std::string& program,
                            const std::vector<std::string>& paths) {
  TaskLimit limit;
#ifdef __SANITIZE_THREAD__
  limit.skip_reason = "ThreadSanitizer starts threads of its own, which the limit would refuse";
  return limit;
#endif
  if (geteuid() != 0) {
    limit.skip_reason = "taking another user's id needs root";
    return limit;
  }
  uid_t uid = 0;
  for (uid_t candidate = 60000 + static_cast<uid_t>(getpid() % 2000); uid == 0; ++candidate) {
    if (tasks_of(candidate) == 0) uid = candidate;
  }
  const std::string as_user = "setpriv --reuid=" + std::to_string(uid) +
                              " --regid=" + std::to_string(uid) + " --clear-groups ";
  std::string check = as_user +
                      "sh -c '\"$0\" --version && for p; do test -r \"$p\" || exit 1; done' " +
                      shell_word(program);
  for (const std::string& path : paths) check += " " + shell_word(path);
  if (std::system((check + " >/dev/null 2>&1").c_str()) != 0) {
    limit.skip_reason = "user id " + std::to_string(uid) + " cannot run " + program +
                        " or read its files (a folder closed to other users on the way?)";
    return limit;
  }
  // The leak check at the end needs a task of its own.
  limit.prefix = "env ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" " + as_user +
                 "prlimit --nproc=" + std::to_string(tasks) + " -- ";
  return limit;
}

}  // namespace audit::testing

#endif  // AUDIT_TESTS_SUPPORT_REFUSED_THREADS_H_
