// Every command whose output fails (a full device, a closed pipe) stops its
// work at the first failed write and ends with 74 and the reason.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "config/config.h"
#include "host/kit/render.h"
#include "pageProbe/testing/fixture_site.h"
#include "tests/support/program_run.h"

namespace audit::host {
namespace {

using testing::FixtureSite;
using testing::ScriptedReply;
using Args = std::vector<std::string>;
namespace fs = std::filesystem;

// Where standard output goes.
enum class Sink {
  kNull,        // /dev/null (the command writes elsewhere)
  kFullDevice,  // /dev/full: every write fails with ENOSPC
  kClosedPipe,  // a pipe nobody reads any more: every write fails with EPIPE
};

class OutputFailureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = ::testing::TempDir() + "output_failure_" + std::to_string(getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    std::ofstream(config()) << dump_json(to_json(Value(*config::snapshot())));
    // A chain of pages, each linking to the next two.
    for (int i = 0; i < kPages; ++i) {
      std::string body = "<html><head><title>P" + std::to_string(i) + "</title></head><body>";
      for (int next : {i + 1, i + 2}) body += "<a href=\"/p" + std::to_string(next) + "\">n</a>";
      site.set("/p" + std::to_string(i),
               ScriptedReply{200, "", {{"Content-Type", "text/html"}}, body + "</body></html>"});
    }
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string config() const { return dir_ + "/settings.json"; }

  // `file_limit`: when not 0, the most bytes of every file the program
  // writes, as `ulimit -f` sets it for a program a user starts (the signal
  // at the limit at its default action).
  testing::ProgramRun run(Args args, Sink sink, rlim_t file_limit = 0) {
    args.insert(args.begin(), SITEAUDIT_BIN);
    int out_fd = -1;
    if (sink == Sink::kClosedPipe) {
      int ends[2];
      if (pipe2(ends, O_CLOEXEC) != 0) return {};
      close(ends[0]);  // closed before the program writes anything
      out_fd = ends[1];
    } else {
      out_fd = open(sink == Sink::kFullDevice ? "/dev/full" : "/dev/null", O_WRONLY | O_CLOEXEC);
    }
    return testing::spawn_program(args, out_fd, dir_ + "/stderr", nullptr, file_limit);
  }

  // The temporary files of reports left anywhere in the test's folder.
  std::vector<std::string> temporaries_left() const {
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
      if (entry.path().filename().string().rfind(".siteaudit-", 0) == 0) {
        left.push_back(entry.path());
      }
    }
    return left;
  }

  // Pages of the chain the site served (their www twins not counted).
  size_t pages_served() const {
    size_t served = 0;
    for (const auto& r : site.server.requests()) {
      if (r.header("Host").rfind("site.test", 0) == 0 && r.path().rfind("/p", 0) == 0) ++served;
    }
    return served;
  }

  static constexpr int kPages = 40;
  FixtureSite site;  // before SetUp reads the settings
  std::string dir_;
};

TEST_F(OutputFailureTest, TheFirstFailedWriteStopsTheWorkWith74) {
  Args every_page;
  for (int i = 0; i < kPages; ++i) every_page.push_back(site.url("/p" + std::to_string(i)));
  auto batch = [&](Args extra) {
    Args args = {"batch", "--config", config(), "--quiet", "--out-dir", dir_ + "/reports"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), every_page.begin(), every_page.end());
    return args;
  };
  const std::string report = dir_ + "/page.html";
  const Args crawl = {"crawl", "--config", config(), "--quiet", "--threads", "2"};
  auto with = [](Args args, const Args& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  struct {
    const char* name;
    Args args;
    Sink sink;
    std::string reason;
    size_t most_pages;      // served at most (the pages in hand finish)
    rlim_t file_limit = 0;  // files limited to so many bytes (ulimit -f)
  } cases[] = {
      {"crawl, --output on a full device", with(crawl, {"--output", "/dev/full", site.url("/p0")}),
       Sink::kNull, "siteaudit: /dev/full: No space left on device", 3},
      {"crawl, standard output on a full device", with(crawl, {site.url("/p0")}), Sink::kFullDevice,
       "siteaudit: standard output: No space left on device", 3},
      {"crawl, CSV header on a full device: no page",
       with(crawl, {"--format", "csv", site.url("/p0")}), Sink::kFullDevice,
       "No space left on device", 0},
      {"crawl, closed pipe", with(crawl, {site.url("/p0")}), Sink::kClosedPipe,
       "siteaudit: standard output: Broken pipe", 3},
      // The worker may be a few addresses ahead of the first outcome line.
      {"batch, standard output on a full device", batch({}), Sink::kFullDevice,
       "siteaudit: standard output: No space left on device", 10},
      {"batch, closed pipe", batch({"--json"}), Sink::kClosedPipe,
       "siteaudit: standard output: Broken pipe", 10},
      // A report is far larger than 4 KiB; the outcome lines still go out.
      {"batch, reports past the file-size limit", batch({}), Sink::kNull, "File too large", 3,
       4096},
      {"batch --pdf, reports past the file-size limit", batch({"--pdf"}), Sink::kNull,
       "File too large", 3, 4096},
      {"page, closed pipe: no report either",
       {"page", "--config", config(), "--report", report, site.url("/p0")},
       Sink::kClosedPipe,
       "siteaudit: standard output: Broken pipe",
       1},
      {"page, the report past the file-size limit",
       {"page", "--json", "--config", config(), "--report", report, site.url("/p0")},
       Sink::kNull,
       "siteaudit: " + report + ": File too large",
       1,
       4096},
      {"page --json, closed pipe: no report either",
       {"page", "--json", "--config", config(), "--report", report, site.url("/p0")},
       Sink::kClosedPipe,
       "siteaudit: standard output: Broken pipe",
       1},
  };
  for (const auto& c : cases) {
    site.server.clear_log();
    const testing::ProgramRun ended = run(c.args, c.sink, c.file_limit);
    EXPECT_EQ(ended.signal, 0) << c.name;
    EXPECT_EQ(ended.status, 74) << c.name << ": " << ended.err;
    EXPECT_NE(ended.err.find(c.reason), std::string::npos) << c.name << ": " << ended.err;
    EXPECT_LE(pages_served(), c.most_pages) << c.name << ": the work went on";
    EXPECT_FALSE(fs::exists(report)) << c.name;
    EXPECT_EQ(temporaries_left(), std::vector<std::string>{}) << c.name;
  }
}

// A file-size limit under a file of JSON lines, as a full disk: the file is
// cut back to its last whole line, so a reader of lines can still read every
// line in it.
TEST_F(OutputFailureTest, AFileSizeLimitLeavesOnlyWholeLines) {
  const std::string lines_file = dir_ + "/lines.jsonl";
  Args every_page = {"batch", "--config", config(), "--json", "--out-dir", dir_ + "/reports"};
  for (int i = 0; i < kPages; ++i) every_page.push_back(site.url("/p" + std::to_string(i)));
  const Args crawl = {"crawl", "--config", config(), "--quiet", "--threads", "2"};
  auto with = [](Args args, const Args& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  struct {
    const char* name;
    Args args;
    bool to_standard_output;
  } cases[] = {
      {"crawl --output", with(crawl, {"--output", lines_file, site.url("/p0")}), false},
      {"crawl, standard output into a file", with(crawl, {site.url("/p0")}), true},
      {"batch --json, standard output into a file", every_page, true},
  };
  for (const auto& c : cases) {
    fs::remove(lines_file);
    const int out_fd = c.to_standard_output ? open(lines_file.c_str(),
                                                   O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)
                                            : open("/dev/null", O_WRONLY | O_CLOEXEC);
    Args args = c.args;
    args.insert(args.begin(), SITEAUDIT_BIN);
    // Every file the program writes is limited to 1 KiB.
    const testing::ProgramRun ended =
        testing::spawn_program(args, out_fd, dir_ + "/stderr", nullptr, 1024);
    EXPECT_EQ(ended.signal, 0) << c.name;
    EXPECT_EQ(ended.status, 74) << c.name << ": " << ended.err;
    EXPECT_NE(ended.err.find("File too large"), std::string::npos) << c.name << ": " << ended.err;
    EXPECT_EQ(temporaries_left(), std::vector<std::string>{}) << c.name;
    const std::string written = testing::slurp(lines_file);
    ASSERT_FALSE(written.empty()) << c.name;
    EXPECT_LT(written.size(), 1024u) << c.name << ": no line was cut at the limit";
    EXPECT_EQ(written.back(), '\n') << c.name;
    std::istringstream lines(written);
    for (std::string line; std::getline(lines, line);) {
      EXPECT_TRUE(nlohmann::json::accept(line)) << c.name << ": " << line;
    }
  }
}

// A reader that never reads: once the pipe is full the program's write
// stays blocked, whole line or not, and a second interrupt still ends it.
TEST_F(OutputFailureTest, ASecondInterruptEndsTheProgramWhateverTheOutputIsDoing) {
#if defined(__SANITIZE_THREAD__)
  // ThreadSanitizer runs a signal's handler at the thread's next call it
  // watches: a thread held in a write never gets there.
  GTEST_SKIP() << "signal handlers wait under ThreadSanitizer";
#endif
  // One page whose line (and text) is far longer than the pipe holds.
  std::string body = "<html><head><title>Big</title></head><body>";
  for (int i = 0; i < 500; ++i) {
    const std::string n = std::to_string(i);
    body += "<h2>Heading " + n + "</h2><a href=\"/many/" + n + "\">link " + n + "</a>";
  }
  site.set("/big",
           ScriptedReply{200, "", {{"Content-Type", "text/html"}}, body + "</body></html>"});
  // Gone, or a zombie waiting for its parent.
  const auto ended_at = [](pid_t pid) {
    std::string state;
    std::ifstream(std::string("/proc/") + std::to_string(pid) + "/stat") >> state >> state >> state;
    return state.empty() || state == "Z";
  };
  struct {
    const char* name;
    Args args;
    int signal;
    bool again = false;  // interrupts go on coming every 0.3 s after the second
  } cases[] = {
      {"crawl, SIGINT twice",
       {"crawl", "--config", config(), "--quiet", "--threads", "1", site.url("/big")},
       SIGINT},
      {"page, SIGTERM twice", {"page", "--config", config(), site.url("/big")}, SIGTERM},
      {"crawl, SIGINT again and again",
       {"crawl", "--config", config(), "--quiet", "--threads", "1", site.url("/big")},
       SIGINT,
       true},
  };
  for (const auto& c : cases) {
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    // One page of room: what is written first takes it, and a write that
    // cannot join it waits.
    (void)fcntl(ends[1], F_SETPIPE_SZ, 4096);
    Args args = c.args;
    args.insert(args.begin(), SITEAUDIT_BIN);
    bool full = false;
    std::chrono::steady_clock::time_point second_signal;
    const testing::ProgramRun ended =
        testing::spawn_program(args, ends[1], dir_ + "/stderr", [&](pid_t pid) {
          // Full when what it holds stays the same for a while.
          int queued = 0, before = -1;
          for (int i = 0; i < 600 && !full; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (ioctl(ends[0], FIONREAD, &queued) != 0) break;
            full = queued > 0 && queued == before;
            before = queued;
          }
          kill(pid, c.signal);
          std::this_thread::sleep_for(std::chrono::milliseconds(200));
          kill(pid, c.signal);
          second_signal = std::chrono::steady_clock::now();
          for (int i = 0; c.again && i < 30 && !ended_at(pid); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            kill(pid, c.signal);
          }
        });
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - second_signal;
    close(ends[0]);
    EXPECT_TRUE(full) << c.name << ": the program never filled the pipe";
    EXPECT_TRUE(ended.signal == c.signal || ended.status == 130)
        << c.name << ": status " << ended.status << ", signal " << ended.signal << "\n"
        << ended.err;
    // Within two seconds, with room for a loaded machine.
    EXPECT_LT(took.count(), 5.0) << c.name;
  }
}

}  // namespace
}  // namespace audit::host
