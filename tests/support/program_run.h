// Runs a program through the shell for the end-to-end tests and keeps what
// it wrote. Header-only.
//
//   ProgramRun run = run_program(std::string(SITEAUDIT_BIN) + " page URL", dir + "/err");
//   EXPECT_EQ(run.status, 0) << run.err;
#ifndef AUDIT_TESTS_SUPPORT_PROGRAM_RUN_H_
#define AUDIT_TESTS_SUPPORT_PROGRAM_RUN_H_

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace audit::testing {

struct ProgramRun {
  int status = -1;  // the exit status; -1 when it did not exit
  std::string out, err;
};

inline std::string slurp(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream s;
  s << file.rdbuf();
  return s.str();
}

// `command` may end in redirections; standard error goes to `err_path`.
inline ProgramRun run_program(const std::string& command, const std::string& err_path) {
  ProgramRun run;
  FILE* pipe = popen((command + " 2>" + err_path).c_str(), "r");
  if (pipe == nullptr) return run;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) run.out.append(buf, n);
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.err = slurp(err_path);
  return run;
}

}  // namespace audit::testing

#endif  // AUDIT_TESTS_SUPPORT_PROGRAM_RUN_H_
