// The batch run against the loopback fixture site, with a host that takes
// its time over each report, as the PDF step does.
#include "host/batch/batch_run.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <functional>
#include <new>
#include <stop_token>
#include <thread>

#include "common/text.h"
#include "config/config.h"
#include "pageProbe/testing/fixture_site.h"
#include "tests/support/log_capture.h"

namespace audit::host {
namespace {

using testing::FixtureSite;
using testing::LogCapture;
using Lines = std::vector<std::string>;
using namespace std::chrono_literals;

void ensure_app() {
  static int argc = 1;
  static char name[] = "batch_run_test";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
}

// Waits up to `limit` for `done`; its last answer.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(10ms);
  return done();
}

// Records what the run tells it, as "report N", "completed N", "skipped N"
// ..., "abandoned N", "finished N"; `slow_report` runs inside each report.
class Host : public BatchEvents {
 public:
  void on_report(size_t position, const std::string&, const std::string&, const QString&,
                 std::time_t) override {
    events.push_back("report " + std::to_string(position));
    if (slow_report) slow_report(position);
  }
  void on_outcome(size_t position, batch::Outcome outcome) override {
    events.push_back(std::string(batch::outcome_word(outcome)) + " " + std::to_string(position));
  }
  void on_note(size_t position, const std::string& error) override {
    events.push_back("note " + std::to_string(position) + ": " + error);
  }
  void on_abandoned(size_t position) override {
    events.push_back("abandoned " + std::to_string(position));
  }
  void on_finished(std::optional<size_t> last_taken) override {
    events.push_back("finished " + (last_taken ? std::to_string(*last_taken) : "none"));
  }
  void on_out_of_memory() override {
    events.push_back("out of memory");
    if (out_of_memory) out_of_memory();
  }

  std::function<void(size_t)> slow_report;
  std::function<void()> out_of_memory;
  Lines events;
};

class BatchRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ensure_app();
    for (int i = 0; i < 4; ++i) {
      const std::string title = "Page " + std::to_string(i);
      site.set(path(i), {200,
                         "",
                         {{"Content-Type", "text/html"}},
                         "<html><head><title>" + title + "</title></head><body><p>" + title +
                             " words.</p></body></html>"});
      list.add(site.url(path(i)));
    }
    settings.list = &list;
  }
  static std::string path(size_t i) { return "/p" + std::to_string(i); }
  size_t fetched(size_t i) { return site.server.count(path(i)); }

  FixtureSite site;
  batch::EntryList list;
  BatchRunSettings settings;
  Host host;
};

TEST_F(BatchRunTest, TheWorkerRunsAtMostOneReportAheadOfTheHost) {
  LogCapture log;
  std::vector<size_t> ahead;  // per report: addresses fetched past the next one
  host.slow_report = [&](size_t k) {
    // The first report takes long enough for a worker that ran ahead to
    // fetch two more addresses.
    if (k == 0) wait_until([&] { return fetched(2) > 0; }, 2s);
    size_t past = 0;
    for (size_t i = k + 2; i < list.size(); ++i) past += fetched(i);
    ahead.push_back(past);
  };
  BatchRun run(settings, host);
  run.exec();
  EXPECT_EQ(ahead, (std::vector<size_t>{0, 0, 0, 0}));
  EXPECT_EQ(host.events, (Lines{"report 0", "completed 0", "report 1", "completed 1", "report 2",
                                "completed 2", "report 3", "completed 3", "finished 3"}));
}

TEST_F(BatchRunTest, AStopWhileAReportWaitsForTheHostDropsItAndSkipsTheRest) {
  LogCapture log;
  BatchRun run(settings, host);
  const auto skipped = [&] {
    for (const std::string& line : log.messages()) {
      if (contains(line, "stop flag is True")) return true;
    }
    return false;
  };
  host.slow_report = [&](size_t k) {
    if (k != 0) return;
    // Stopped while the host is busy with the first report and the worker
    // has the second in hand; the host is done only once the worker has
    // given up the second and moved on.
    ASSERT_TRUE(wait_until([&] { return fetched(1) > 0; }, 60s));
    // The site quiet for a while: the worker has audited the second and
    // waits with its report (a stop during the audit would end its
    // requests and leave it without report).
    size_t seen = 0;
    ASSERT_TRUE(wait_until(
        [&] {
          const size_t now = site.server.requests().size();
          if (now != seen) {
            seen = now;
            return false;
          }
          std::this_thread::sleep_for(500ms);
          return site.server.requests().size() == seen;
        },
        60s));
    run.stop();
    ASSERT_TRUE(wait_until(skipped, 60s));
  };
  run.exec();
  EXPECT_EQ(host.events,
            (Lines{"report 0", "completed 0", "abandoned 1", "completed 1", "finished 1"}));
  EXPECT_EQ(fetched(2) + fetched(3), 0u);
}

// Entries that fail at once come far faster than a busy host handles
// them: the worker waits for the host instead of piling its outcomes up,
// so a stop is acted on after a few hundred of them, not after the list.
TEST_F(BatchRunTest, OutcomesWaitForTheHostSoAStopComesThroughSoon) {
  LogCapture log;
  list = batch::EntryList();
  constexpr size_t kEntries = 20000;
  for (size_t i = 0; i < kEntries; ++i) {
    list.add("http://unpinned.test/" + std::to_string(i));  // refused at once
  }
  settings.quiet = true;
  size_t outcomes = 0;
  struct SlowHost : Host {
    std::function<void()> on_each;
    void on_outcome(size_t position, batch::Outcome outcome) override {
      Host::on_outcome(position, outcome);
      on_each();
    }
  };
  SlowHost slow;
  BatchRun slow_run(settings, slow);
  slow.on_each = [&] {
    // The first outcome stops the run; each takes the host a while.
    if (++outcomes == 1) {
      std::this_thread::sleep_for(500ms);  // the worker races ahead meanwhile
      slow_run.stop();
    }
    std::this_thread::sleep_for(1ms);
  };
  slow_run.exec();
  ASSERT_FALSE(slow.events.empty());
  EXPECT_EQ(slow.events.back().rfind("finished ", 0), 0u);
  // At most the outcomes the worker may hold ahead, and the one in hand.
  EXPECT_LT(outcomes, 1000u);
}

// Each event goes by the entry's position in the whole list; every entry
// without a report gets its reason first (an audit that failed, before the
// next entry's events).
TEST_F(BatchRunTest, EventsCarryTheirPositionInTheWholeListAndNotesWhy) {
  LogCapture log;
  site.set("/empty", {200, "", {{"Content-Type", "text/html"}}, "<!-- no document -->"});
  site.set("/image", {200, "", {{"Content-Type", "image/png"}}, "<p>x</p>"});
  site.set("/drop", testing::ScriptedReply{.drop_connection = true});
  // Entries 0 and 2 are no addresses and never reach the worker.
  list = batch::EntryList();
  for (const std::string& entry :
       {std::string("ftp://x"), site.url(path(1)), std::string("mailto:m"), site.url("/empty"),
        site.url("/image"), site.url("/drop")}) {
    list.add(entry);
  }
  BatchRun run(settings, host);
  run.exec();
  EXPECT_EQ(host.events,
            (Lines{"report 1", "completed 1", "note 3: the body holds no HTML element",
                   "parse error 3", "note 4: the reply is image/png, not HTML", "parse error 4",
                   "note 5: no reply: the server closed the connection without answering",
                   "failed 5", "finished 5"}));
}

TEST_F(BatchRunTest, AnAuditThatFailsLeavesItsReasonBeforeTheNextEntry) {
  LogCapture log;
  // A setting of the wrong kind makes every audit fail after its fetch.
  config::set(config::overlay(*config::snapshot(), {{"MAIN_KEYWORDS_NUMBER", "ten"}}));
  list = batch::EntryList();
  list.add(site.url(path(0)));
  list.add(site.url(path(1)));
  BatchRun run(settings, host);
  run.exec();
  ASSERT_EQ(host.events.size(), 3u) << ::testing::PrintToString(host.events);
  EXPECT_TRUE(starts_with(host.events[0], "note 0: the audit failed: ")) << host.events[0];
  EXPECT_TRUE(starts_with(host.events[1], "note 1: the audit failed: ")) << host.events[1];
  EXPECT_EQ(host.events[2], "finished 1");
}

// An allocation that fails as the host takes an event stops the run by the
// host's stop: the entry in hand fails with "out of memory", the rest are
// not taken, and the run still ends with every event passed. It escaped
// the run, which left the worker's last events untold.
TEST_F(BatchRunTest, AFailedAllocationInTheHostStopsTheRunAndItStillEnds) {
  LogCapture log;
  // The worker holds the second entry until the stop ends its fetch.
  site.set(path(1), {.status = 200, .body = "<title>slow</title>", .stall_ms = 60000});
  std::stop_source stop;
  settings.stop = stop.get_token();
  settings.stop_reason = [] { return std::string("out of memory"); };
  struct ThrowingHost : Host {
    void on_outcome(size_t position, batch::Outcome outcome) override {
      Host::on_outcome(position, outcome);
      if (position == 0) throw std::bad_alloc();
    }
  } throwing;
  throwing.out_of_memory = [&stop] { stop.request_stop(); };
  BatchRun run(settings, throwing);
  run.exec();
  EXPECT_EQ(throwing.events, (Lines{"report 0", "completed 0", "out of memory",
                                    "note 1: out of memory", "failed 1", "finished 1"}));
  EXPECT_EQ(fetched(2) + fetched(3), 0u);
}

}  // namespace
}  // namespace audit::host
