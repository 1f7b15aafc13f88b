// CrawlRun on the loopback fixture site: the workers it starts.
#include "host/crawl/crawl_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <new>
#include <thread>

#include "host/crawl/crawl_cli.h"
#include "pageProbe/testing/fixture_site.h"
#include "tests/support/temp_folder.h"

namespace audit::host {
namespace {

using testing::FixtureSite;
using testing::ScriptedReply;

void ensure_app() {
  static int argc = 1;
  static char name[] = "crawl_run_test";
  static char* argv[] = {name, nullptr};
  // Never destroyed: workers' libraries may still hold Qt state at exit.
  static QCoreApplication* app = new QCoreApplication(argc, argv);
  (void)app;
}

// Crawls from `start` with `threads` workers and no measures into the file
// `path`; its whole output written.
CrawlRunResult crawl_into(const std::string& path, const std::string& start, int threads,
                          std::function<void()> before_line = nullptr) {
  CrawlRunSettings settings;
  settings.start = start;
  settings.threads = threads;
  settings.options = parse_measure_list("none");
  settings.before_line = std::move(before_line);
  Output out = Output::file(path);
  CrawlRunResult result;
  {
    CrawlRun run(settings, out, stderr);
    result = run.exec();
  }
  EXPECT_TRUE(out.finish());
  return result;
}

TEST(CrawlRunTest, StartsOnlyAsManyWorkersAsAddressesWait) {
  ensure_app();
  FixtureSite site;
  // A chain: never more than one address waits, whatever the workers.
  constexpr int kPages = 10;
  for (int i = 0; i < kPages; ++i) {
    const std::string next =
        i + 1 < kPages ? "<a href=\"/p" + std::to_string(i + 1) + "\">n</a>" : "";
    site.set("/p" + std::to_string(i),
             ScriptedReply{200, "", {{"Content-Type", "text/html"}}, "<title>P</title>" + next});
  }
  const testing::TempFolder dir("crawl_run");
  CrawlRunResult result = crawl_into(dir / "lines", site.url("/p0"), 128);
  EXPECT_EQ(result.tally["completed"], kPages);
  // Starting every idle worker whenever an address waits started all 128
  // at once and again on most pages.
  EXPECT_GE(result.worker_starts, kPages);
  EXPECT_LE(result.worker_starts, 4 * kPages);
}

// A reader that does not read holds the workers back: each runs at most one
// line ahead of the output (one in the host's hands, one it waits to hand
// over), where they went on through every address queued ahead.
TEST(CrawlRunTest, AWorkerRunsAtMostOneLineAheadOfASlowReader) {
  ensure_app();
  FixtureSite site;
  constexpr int kPages = 60;
  constexpr int kThreads = 4;
  // Every page links to all: a line of some 2 KB, so that the pipe holds
  // one or two.
  std::string links;
  for (int i = 1; i <= kPages; ++i) links += "<a href=\"/p" + std::to_string(i) + "\">n</a>";
  for (int i = 0; i <= kPages; ++i) {
    site.set("/p" + std::to_string(i),
             ScriptedReply{200, "", {{"Content-Type", "text/html"}}, "<title>P</title>" + links});
  }
  const testing::TempFolder dir("crawl_run");
  const std::string path = dir / "fifo";
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  const int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  fcntl(reader, F_SETPIPE_SZ, 4096);
  auto served = [&] {
    size_t n = 0;
    for (const auto& r : site.server.requests()) n += r.target.rfind("/p", 0) == 0 ? 1 : 0;
    return n;
  };
  size_t in_hand = 0;
  std::thread observer([&] {
    // Until the crawl has stood still for a while (the reader reads nothing).
    size_t last = 0;
    auto still_since = std::chrono::steady_clock::now();
    const auto give_up = still_since + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < give_up &&
           std::chrono::steady_clock::now() - still_since < std::chrono::milliseconds(1500)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      const size_t now = served();
      if (now != last) still_since = std::chrono::steady_clock::now();
      last = now;
    }
    char buffer[4096];
    const ssize_t got = read(reader, buffer, sizeof buffer);
    const size_t written =
        got > 0 ? static_cast<size_t>(std::count(buffer, buffer + got, '\n')) : 0;
    in_hand = last - std::min(last, written);
    // Then read to the end.
    for (;;) {
      pollfd p{reader, POLLIN, 0};
      poll(&p, 1, 1000);
      const ssize_t n = read(reader, buffer, sizeof buffer);
      if (n == 0) break;
    }
  });
  CrawlRunSettings settings;
  settings.start = site.url("/p0");
  settings.threads = kThreads;
  settings.options = parse_measure_list("none");
  CrawlRunResult result;
  {
    Output out = Output::file(path);
    {
      CrawlRun run(settings, out, stderr);
      result = run.exec();
    }
    EXPECT_TRUE(out.finish());
  }
  observer.join();
  close(reader);
  EXPECT_EQ(result.tally["completed"], kPages + 1);
  // The line being written, and per worker one handed over and one waiting.
  EXPECT_LE(in_hand, 1u + 2u * kThreads);
}

// An allocation that fails on the host's thread, as a line is written, stops
// the crawl: the run ends with the workers ended, the page in hand gets an
// "err" line saying why, and the lines before it stay. It escaped the run,
// leaving the rest unwritten.
TEST(CrawlRunTest, AFailedAllocationOnTheHostStopsTheCrawlAndTellsThePageInHand) {
  ensure_app();
  FixtureSite site;
  std::string links;
  for (int i = 1; i <= 6; ++i) links += "<a href=\"/p" + std::to_string(i) + "\">n</a>";
  for (int i = 0; i <= 6; ++i) {
    site.set("/p" + std::to_string(i),
             ScriptedReply{200, "", {{"Content-Type", "text/html"}}, "<title>P</title>" + links});
  }
  int lines = 0;
  const testing::TempFolder dir("crawl_run");
  const std::string path = dir / "lines";
  CrawlRunResult result = crawl_into(path, site.url("/p0"), 1, [&lines] {
    if (++lines == 2) throw std::bad_alloc();
  });
  EXPECT_TRUE(result.out_of_memory);
  // The pages the worker had fetched before the stop are still written.
  EXPECT_GE(result.tally["completed"], 1);
  EXPECT_EQ(result.tally["err"], 1);
  std::ifstream in(path);
  std::string first, second;
  std::getline(in, first);
  std::getline(in, second);
  EXPECT_NE(first.find("\"status\":\"completed\""), std::string::npos) << first;
  EXPECT_NE(second.find("/p1\",\"status\":\"err\""), std::string::npos) << second;
  EXPECT_NE(second.find("\"error\":\"out of memory\""), std::string::npos) << second;
}

}  // namespace
}  // namespace audit::host
