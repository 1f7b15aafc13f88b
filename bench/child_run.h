// A program run as a child, with its own peak resident memory (the child's
// rusage) and its time: the benchmarks of whole `siteaudit` runs share it.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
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
// runs, `watch` (when given) is called every 100 ms with its process id
// until it answers true.
inline ChildRun run_child(std::vector<std::string> args, const std::string& out = "/dev/null",
                          const std::function<bool(pid_t)>& watch = {}) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid;
  ChildRun r;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return r;
  siginfo_t info{};
  while (watch && waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0 &&
         !watch(pid)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.peak_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
  return r;
}

}  // namespace audit::bench
