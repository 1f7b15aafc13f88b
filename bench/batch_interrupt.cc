// Time from an interrupt to the end of `siteaudit batch --pdf` on one large
// page (480,000 links, about 15 MB), served on loopback by the testbed
// server. A first run, left alone, finds the run's steps from outside: the
// page's fetch (the server's handler), the worker's audit and report (its
// thread busy, /proc), the PDF step (the main thread busy), the outcome
// line and the exit. Each later run gets SIGINT at one point of those steps
// and is timed from the signal to its exit. When gdb is on PATH, the
// threads' stacks at that moment name the step that held the run (the
// process stands still for the look, before the signal and the clock).
// Goal: every point ends within about a second, with status 130, its line
// printed and no temporary file left.
// Usage: batch_interrupt SITEAUDIT_BINARY [RUNS-PER-POINT]
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_server.h"

extern char** environ;

namespace {

using audit::testing::ReceivedRequest;
using audit::testing::ScriptedReply;
using audit::testing::TestServer;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// 480,000 links to pages of the site, about 15 MB.
std::string large_page() {
  std::string page = "<!DOCTYPE html><html><head><title>Links</title></head><body>";
  char link[64];
  for (int i = 0; i < 480000; ++i) {
    std::snprintf(link, sizeof link, "<a href=\"/page/%06d.html\">x</a>", i);
    page += link;
  }
  return page + "</body></html>";
}

pid_t spawn(const std::vector<std::string>& args, const std::string& out, const std::string& err) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// The CPU clock ticks (user and system) of thread `tid` of `pid`; -1 once
// it is gone.
long thread_ticks(pid_t pid, pid_t tid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return -1;
  // After the name in parentheses: state is field 3, utime 14, stime 15.
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return utime + stime;
}

// The batch worker's thread (Qt names it after its class), or 0.
pid_t worker_thread(pid_t pid) {
  std::error_code error;
  for (const auto& task :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name.find("BulkProb") != std::string::npos) return std::stoi(task.path().filename());
  }
  return 0;
}

bool has_line(const std::string& out) {
  std::ifstream in(out);
  std::string line;
  return std::getline(in, line) && !in.eof();
}

std::string first_field(const std::string& out) {
  std::ifstream in(out);
  std::string line;
  std::getline(in, line);
  return line.empty() ? "(no line)" : line.substr(0, line.find('\t'));
}

// Files in `dir` whose name is a temporary one (".siteaudit-" and six).
int temporaries_in(const std::string& dir) {
  int n = 0;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
    if (entry.path().filename().string().rfind(".siteaudit-", 0) == 0) ++n;
  }
  return n;
}

bool has_gdb() { return std::system("command -v gdb >/dev/null 2>&1") == 0; }

// What the threads of `pid` do now, in one word or two, from their stacks:
// the main thread's step first (the PDF step, the report's writing, the
// teardown), else the worker's (its report, its audit).
std::string step_now(pid_t pid) {
  const std::string command =
      "gdb -p " + std::to_string(pid) + " -batch -nx -ex 'thread apply all bt 60' 2>/dev/null";
  FILE* gdb = popen(command.c_str(), "r");
  if (gdb == nullptr) return "?";
  std::string main, worker, *thread = nullptr;
  char buffer[4096];
  const std::string main_lwp = "LWP " + std::to_string(pid) + ")";
  while (fgets(buffer, sizeof buffer, gdb) != nullptr) {
    const std::string line = buffer;
    if (line.rfind("Thread ", 0) == 0) {
      thread = line.find(main_lwp) != std::string::npos     ? &main
               : line.find("BulkProb") != std::string::npos ? &worker
                                                            : nullptr;
    } else if (thread != nullptr) {
      *thread += line;
    }
  }
  pclose(gdb);
  const auto in = [](const std::string& stack, std::initializer_list<const char*> names) {
    return std::any_of(names.begin(), names.end(),
                       [&](const char* n) { return stack.find(n) != std::string::npos; });
  };
  if (in(main, {"render_pdf"})) return "PDF layout";
  if (in(main, {"commit_both", "WholeFile"})) return "report writing";
  if (in(main, {"on_report"})) return "report hand-over";
  if (in(main, {"~BatchRun", "~BulkProbe", "~AuditState"})) return "teardown: worker state";
  if (in(main, {"__run_exit_handlers", "_dl_fini", "~QGuiApplication", "~QCoreApplication"})) {
    return "teardown: process end";
  }
  if (in(worker, {"assemble_report", "report_input", "BulkProbe::report"})) return "report";
  if (in(worker, {"release_page"})) return "audit: tree freed";
  if (in(worker, {"audit_page", "load_page", "parse_text", "fetch_step"})) return "audit";
  if (in(main, {"BatchRun::exec"}) && worker.empty()) return "teardown: worker ended";
  return "other";
}

struct Marks {
  double fetch = -1;       // the page was asked for
  double worker_end = -1;  // the worker's last busy tick
  double pdf = -1;         // the main thread's first busy stretch after the fetch
  double line = -1;        // the outcome line was written
  double exit = -1;
};

struct Sample {
  double at;
  long main, worker;
};

// When the thread whose ticks `of` reads first ran busy for 50 ms (at
// least 3 ticks of 10 ms) after `after`; -1 when it never did.
template <typename Of>
double first_busy(const std::vector<Sample>& samples, double after, Of of) {
  for (size_t i = 0; i < samples.size(); ++i) {
    if (samples[i].at < after) continue;
    for (size_t j = i; j < samples.size() && samples[j].at <= samples[i].at + 0.05; ++j) {
      if (of(samples[j]) - of(samples[i]) >= 3) return samples[i].at;
    }
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: %s SITEAUDIT_BINARY [RUNS-PER-POINT]\n", argv[0]);
    return 2;
  }
  const int runs = argc == 3 ? std::max(1, std::atoi(argv[2])) : 1;
  TestServer server({.keep_log = false});
  ScriptedReply page{.headers = {{"Content-Type", "text/html; charset=utf-8"}}};
  page.body = large_page();
  std::mutex mx;
  Clock::time_point fetched{};  // guarded by mx
  // The www twin answers with a redirect to the page, as a site does.
  ScriptedReply twin{.status = 301};
  server.route("/", [&](const ReceivedRequest& request) {
    if (request.header("Host").rfind("www.", 0) == 0) return twin;
    std::lock_guard<std::mutex> lock(mx);
    fetched = Clock::now();
    return page;
  });

  const std::string dir = "/tmp/batch_interrupt." + std::to_string(getpid());
  const std::string settings = dir + ".json", out = dir + ".out", err = dir + ".err";
  std::ofstream(settings) << "{\"RESOLVE\": [\"" << server.resolve("site.test") << "\", \""
                          << server.resolve("www.site.test") << "\"], \"RESOLVE_ONLY\": true}";
  const std::vector<std::string> args = {
      argv[1],     "batch",    "--pdf",
      "--quiet",   "--config", settings,
      "--out-dir", dir,        "http://site.test:" + std::to_string(server.port()) + "/"};
  twin.headers = {{"Location", "http://site.test:" + std::to_string(server.port()) + "/"}};
  const auto fetch_at = [&](Clock::time_point start) {
    std::lock_guard<std::mutex> lock(mx);
    return fetched < start ? -1.0 : std::chrono::duration<double>(fetched - start).count();
  };

  // The run left alone, sampled every 5 ms.
  std::filesystem::remove_all(dir);
  Marks marks;
  std::vector<Sample> samples;
  {
    const Clock::time_point start = Clock::now();
    const pid_t pid = spawn(args, out, err);
    if (pid < 0) return std::perror("spawn"), 1;
    pid_t worker = 0;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (worker == 0) worker = worker_thread(pid);
      const double at = seconds_since(start);
      samples.push_back({at, thread_ticks(pid, pid), worker ? thread_ticks(pid, worker) : 0});
      if (marks.line < 0 && has_line(out)) marks.line = at;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    marks.exit = seconds_since(start);
    marks.fetch = fetch_at(start);
    for (size_t i = 1; i < samples.size(); ++i) {
      if (samples[i].worker > samples[i - 1].worker) marks.worker_end = samples[i].at;
    }
    marks.pdf = first_busy(samples, marks.fetch, [](const Sample& s) { return s.main; });
    std::printf("page: %.1f MB, 480,000 links\n", static_cast<double>(page.body.size()) / 1e6);
    std::printf(
        "run left alone: fetch %.2f s, worker busy until %.2f s, PDF step from %.2f s, "
        "line %.2f s, exit %.2f s (status %d, %s)\n",
        marks.fetch, marks.worker_end, marks.pdf, marks.line, marks.exit,
        WIFEXITED(status) ? WEXITSTATUS(status) : -1, first_field(out).c_str());
  }
  if (marks.fetch < 0 || marks.pdf < 0 || marks.line < 0) {
    std::fprintf(stderr, "the run left alone showed no fetch, PDF step or line\n");
    return 1;
  }

  // The points: a time after the fetch; in the PDF step, a time after this
  // run's main thread began it (its pace varies with the machine's load);
  // or the outcome line written.
  const double work = marks.pdf - marks.fetch, pdf = marks.line - marks.pdf;
  enum Trigger { kAfterFetch, kInPdfStep, kAtLine };
  const struct {
    const char* meant;
    Trigger trigger;
    double after;
  } points[] = {
      {"audit", kAfterFetch, 0.3 * work},
      {"audit", kAfterFetch, 0.6 * work},
      {"audit or report", kAfterFetch, 0.85 * work},
      {"report", kAfterFetch, 0.95 * work},
      {"PDF step", kInPdfStep, 0},
      {"PDF step", kInPdfStep, 0.3 * pdf},
      {"PDF step", kInPdfStep, 0.6 * pdf},
      {"teardown", kAtLine, 0},
  };
  const bool gdb = has_gdb();
  std::printf("%-16s %9s  %-24s %9s %7s  %-12s %s\n", "meant", "at (s)", "step at the signal",
              "to exit", "status", "outcome", "temporaries");
  for (const auto& point : points) {
    for (int r = 0; r < runs; ++r) {
      std::filesystem::remove_all(dir);
      const Clock::time_point start = Clock::now();
      const pid_t pid = spawn(args, out, err);
      if (pid < 0) return std::perror("spawn"), 1;
      int status = 0;
      bool ended = false;
      std::vector<Sample> ticks;  // of the main thread, every 5 ms
      double pdf_began = -1;
      // Waits for the point, or for the end of a run that ended first.
      for (;;) {
        if (waitpid(pid, &status, WNOHANG) != 0) {
          ended = true;
          break;
        }
        const double now = seconds_since(start), fetch = fetch_at(start);
        if (point.trigger == kInPdfStep && fetch >= 0 && pdf_began < 0) {
          ticks.push_back({now, thread_ticks(pid, pid), 0});
          pdf_began = first_busy(ticks, fetch, [](const Sample& s) { return s.main; });
        }
        if (point.trigger == kAtLine      ? has_line(out)
            : point.trigger == kInPdfStep ? pdf_began >= 0 && now >= pdf_began + 0.05 + point.after
                                          : fetch >= 0 && now >= fetch + point.after) {
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(point.trigger == kInPdfStep ? 5 : 1));
      }
      const double at = seconds_since(start) - fetch_at(start);
      if (ended) {
        std::printf("%-16s %9.2f  %-24s\n", point.meant, at, "(ended before the point)");
        continue;
      }
      const std::string step = gdb ? step_now(pid) : point.meant;
      const Clock::time_point signalled = Clock::now();
      kill(pid, SIGINT);
      // At most a minute; then the run is ended.
      while (waitpid(pid, &status, WNOHANG) == 0) {
        if (seconds_since(signalled) > 60) kill(pid, SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      const double to_exit = seconds_since(signalled);
      std::printf("%-16s %9.2f  %-24s %8.2fs %7d  %-12s %d\n", point.meant, at, step.c_str(),
                  to_exit, WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status),
                  first_field(out).c_str(), temporaries_in(dir));
      std::fflush(stdout);
    }
  }
  std::filesystem::remove_all(dir);
  for (const std::string& file : {settings, out, err}) std::remove(file.c_str());
  return 0;
}
