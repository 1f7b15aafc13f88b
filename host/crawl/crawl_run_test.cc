// CrawlRun on the loopback fixture site: the workers it starts.
#include "host/crawl/crawl_run.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>

#include "host/crawl/crawl_cli.h"
#include "pageProbe/testing/fixture_site.h"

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
  CrawlRunSettings settings;
  settings.start = site.url("/p0");
  settings.threads = 128;
  settings.options = parse_measure_list("none");
  const std::string path = ::testing::TempDir() + "crawl_run_" + std::to_string(getpid());
  Output out = Output::file(path);
  CrawlRunResult result;
  {
    CrawlRun run(settings, out, stderr);
    result = run.exec();
  }
  EXPECT_TRUE(out.finish());
  EXPECT_EQ(result.tally["completed"], kPages);
  // Starting every idle worker whenever an address waits started all 128
  // at once and again on most pages.
  EXPECT_GE(result.worker_starts, kPages);
  EXPECT_LE(result.worker_starts, 4 * kPages);
  unlink(path.c_str());
}

}  // namespace
}  // namespace audit::host
