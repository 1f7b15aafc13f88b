/*
 * Drives PageProbe end to end against a local fixture site and checks what a Recorder wired to its
 * signals saw, what the log captured and what the worker's state holds afterwards. ensure_app
 * makes one QCoreApplication and loads the module once for the whole process. run_to_end starts a
 * worker and spins an event loop until its thread finishes, so that queued signals arrive. Audited
 * bundles a worker with its recorder, and each test builds its own site and log capture.
 */
#include "pageProbe/pageprobe.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QSignalSpy>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <thread>

#include "common/labels.h"
#include "common/log.h"
#include "config/config.h"
#include "host/page/recorder.h"
#include "pageProbe/testing/fixture_site.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_server.h"

namespace audit {
namespace {

using host::Recorder;
using ::testing::ElementsAre;
using testing::FixtureSite;
using testing::LogCapture;
using testing::ScriptedReply;
using ::testing::StartsWith;

void ensure_app() {
  // Kept static because QCoreApplication holds on to argc and argv for its whole life.
  static int argc = 1;
  static char name[] = "pageprobe_test";
  static char* argv[] = {name, nullptr};
  // The lambda runs once: the application exists before the module's signal types are registered
  // and before any worker is made.
  static QCoreApplication* app = [] {
    auto* a = new QCoreApplication(argc, argv);
    initpageProbe();
    return a;
  }();
  (void)app;
}

// Starts the worker and returns once its thread has finished and every
// signal it emitted has been delivered; false after `timeout_ms`.
bool run_to_end(PageProbe& probe, int timeout_ms = 120000) {
  QEventLoop loop;
  // The thread's finished signal, not a signal of the audit, ends the loop; the timer bounds the
  // wait if the thread hangs.
  QObject::connect(&probe, &QThread::finished, &loop, &QEventLoop::quit);
  QTimer::singleShot(timeout_ms, &loop, &QEventLoop::quit);
  probe.start();
  loop.exec();
  // If the loop left on the timer, this waits up to a further minute; false means the thread never
  // finished.
  const bool finished = probe.wait(60000);
  // Delivers queued signals still waiting for the test thread.
  QCoreApplication::processEvents();
  return finished;
}

std::vector<std::string> statuses(std::initializer_list<const char*> texts) {
  std::vector<std::string> out;
  // Gives the recorder's form for status events, e.g. "Analyzing" becomes
  // "updatestatusbarSignal:Analyzing".
  for (const char* t : texts) out.push_back(std::string("updatestatusbarSignal:") + t);
  return out;
}

// One worker wired to a recorder, its log switched on unless asked not to.
struct Audited {
  explicit Audited(const std::string& url, bool logging = true) {
    // Connected before anything else so no signal of the run is missed; an empty url leaves the
    // address unset.
    recorder.connect_to(probe);
    if (logging) probe.set_logging(1);
    if (!url.empty()) probe.set_url(url);
  }
  PageProbe probe;
  Recorder recorder;
};

class PageProbeTest : public ::testing::Test {
 protected:
  void SetUp() override { ensure_app(); }
};

TEST_F(PageProbeTest, CompleteAuditEmitsTwentySignalsInOrder) {
  FixtureSite site;
  LogCapture log;
  Audited a(site.url());
  // Only the tech and analyse-vars signals carry the structured types checked below.
  QSignalSpy tech_spy(&a.probe, &PageProbe::utechSignal);
  QSignalSpy vars_spy(&a.probe, &PageProbe::uanalysevarsSignal);
  ASSERT_TRUE(run_to_end(a.probe));

  // Twenty events: the fetch and analyse statuses, a status and a signal for each of the six
  // sections, the hints status and signal, three list signals and the final status.
  const std::vector<std::string> expected = {"updatestatusbarSignal:Fetching url",
                                             "updatestatusbarSignal:Analyzing",
                                             "updatestatusbarSignal:Updating Basic SEO",
                                             "ubasicseoSignal",
                                             "updatestatusbarSignal:Updating Analyse",
                                             "uanalyseSignal",
                                             "updatestatusbarSignal:Updating Links",
                                             "ulinksSignal",
                                             "updatestatusbarSignal:Updating Stats",
                                             "ustatsSignal",
                                             "updatestatusbarSignal:Updating Usability",
                                             "uusabilitySignal",
                                             "updatestatusbarSignal:Updating Tech Stuff",
                                             "utechSignal",
                                             "updatestatusbarSignal:Generating Hints",
                                             "uhintsSignal",
                                             "uanalysevarsSignal",
                                             "ulinksvarsSignal",
                                             "uusabilitysvarsSignal",
                                             "updatestatusbarSignal:DONE !!!"};
  EXPECT_EQ(a.recorder.record.events, expected);
  EXPECT_EQ(a.recorder.record.outcome(), "done");

  // The registered types reach a spy intact.
  ASSERT_EQ(tech_spy.count(), 1);
  // Argument 1 is response_headers, the second parameter of utechSignal.
  EXPECT_EQ(tech_spy[0][1].value<HeaderMap>().at("Content-Type"), "text/html; charset=utf-8");
  ASSERT_EQ(vars_spy.count(), 1);
  // Arguments 1 and 3 of uanalysevarsSignal are bolds and images.
  EXPECT_EQ(vars_spy[0][1].value<Bolds>().strong_count, 1);
  EXPECT_EQ(vars_spy[0][3].value<Images>().images_alt.size(), 1u);
  EXPECT_EQ(a.recorder.record.sections[static_cast<int>(Section::kBasicSeo)]->at(label::kMetaTitle),
            Value("Audit fixture page"));

  // Only the worker's own lines, each section's with True.
  EXPECT_EQ(log.take(), (std::vector<std::string>{
                            "INFO pageProbe - fetching url, 200",
                            "INFO pageProbe - updating basic SEO, True",
                            "INFO pageProbe - updating analyse, True",
                            "INFO pageProbe - updating links, True",
                            "INFO pageProbe - updating stats, True",
                            "INFO pageProbe - updating usability, True",
                            "INFO pageProbe - updating tech stuff, True",
                            "INFO pageProbe - updating hints, True",
                            "INFO pageProbe - DONE, True",
                        }));
  // crawl_time is rounded to 3 decimals: 0.1234 would fail because round(123.4) / 1000 is 0.123.
  EXPECT_GE(a.probe.crawl_time, 0.0);
  EXPECT_EQ(a.probe.crawl_time, std::round(a.probe.crawl_time * 1000) / 1000);
}

TEST_F(PageProbeTest, EveryRedirectStatusStopsTheAudit) {
  FixtureSite site;
  struct {
    int status;
    std::string outcome;
  } cases[] = {{301, "redirect"}, {302, "redirect"}, {303, "redirect"}, {307, "redirect"},
               {308, "redirect"}, {300, "done"},     {404, "done"},     {500, "done"}};
  for (const auto& c : cases) {
    // Each reply carries a Location and the page body, so only the status decides the outcome.
    ScriptedReply reply{
        c.status, "", {{"Location", "http://site.test/elsewhere"}}, site.page_text()};
    site.set("/", reply);
    LogCapture log;
    Audited a(site.url());
    ASSERT_TRUE(run_to_end(a.probe)) << c.status;
    EXPECT_EQ(a.recorder.record.outcome(), c.outcome) << c.status;
    if (c.outcome == "redirect") {
      // A redirect stops right after the fetch: two events and only the fetch's log line with the
      // status.
      EXPECT_EQ(a.recorder.record.events,
                (std::vector<std::string>{"updatestatusbarSignal:Fetching url",
                                          "redirectdetectedSignal"}))
          << c.status;
      EXPECT_THAT(log.take(),
                  ElementsAre("INFO pageProbe - fetching url, " + std::to_string(c.status)))
          << c.status;
    }
  }
}

TEST_F(PageProbeTest, AnAddressThatCannotBeFetchedEndsWithUrlError) {
  FixtureSite site;
  std::string refused;
  {
    // A server started and dropped in this scope leaves a port that nothing listens on.
    testing::TestServer gone;
    refused = gone.base_url() + "/";
  }
  struct {
    const char* name;
    std::string url;
  } cases[] = {
      {"name not pinned", "http://nowhere.test/"},
      {"refused port", refused},
      {"no address set", ""},
  };
  for (const auto& c : cases) {
    LogCapture log;
    Audited a(c.url);
    ASSERT_TRUE(run_to_end(a.probe)) << c.name;
    // Every failed fetch ends the same way whatever the cause, and req is left empty.
    EXPECT_EQ(a.recorder.record.events,
              (std::vector<std::string>{"updatestatusbarSignal:Fetching url", "urlerrorSignal"}))
        << c.name;
    EXPECT_FALSE(a.probe.req.has_value()) << c.name;
    // The doubled comma comes from the message's own trailing comma and the separator log adds
    // before the error.
    EXPECT_THAT(log.take(),
                ElementsAre(StartsWith("ERROR pageProbe - Error during fetching url, , ")))
        << c.name;
  }
}

TEST_F(PageProbeTest, AFailureMidAuditEndsTheRunQuietly) {
  FixtureSite site;
  // A setting of the wrong kind fails the page facts whatever the page holds
  // (only an unchecked set lets one in).
  config::set(config::overlay(*config::snapshot(), {{"MAIN_KEYWORDS_NUMBER", "ten"}}));
  LogCapture log;
  Audited a(site.url());
  ASSERT_TRUE(run_to_end(a.probe));
  // The run stops after the Analyzing status with no section signal emitted, and the last log line
  // carries the main-thread error prefix.
  EXPECT_EQ(a.recorder.record.events, statuses({"Fetching url", "Analyzing"}));
  EXPECT_EQ(a.recorder.record.outcome(), "failed");
  auto lines = log.take();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().rfind("ERROR pageProbe - error during main thread, , ", 0), 0u)
      << lines.back();
}

TEST_F(PageProbeTest, TwoAuditsOnOneWorkerAreIndependent) {
  FixtureSite site;
  // No cookie, no charset, no publisher: the second audit must not show the
  // first page's values.
  site.set("/second", ScriptedReply{200,
                                    "",
                                    {{"Content-Type", "text/html"}},
                                    "<html><head><title>Second</title></head><body><p>Other "
                                    "words here.</p></body></html>"});
  LogCapture log;
  // Built directly, not via Audited, so two recorders can be attached in turn to one worker.
  PageProbe probe;  // logging stays off
  Recorder first;
  first.connect_to(probe);
  probe.set_url(site.url());
  ASSERT_TRUE(run_to_end(probe));
  // Copied so the check at the end compares against the first run's dictionary, not whatever the
  // worker holds later.
  const ResultDict kept = probe.items_basicseo;
  ASSERT_EQ(first.record.outcome(), "done");

  // Disconnecting the first recorder keeps the second run's signals out of its record.
  probe.disconnect(&first);
  Recorder second;
  second.connect_to(probe);
  probe.set_url(site.url("/second"));
  ASSERT_TRUE(run_to_end(probe));
  ASSERT_EQ(second.record.outcome(), "done");
  const ResultDict& tech = *second.record.sections[static_cast<int>(Section::kTech)];
  EXPECT_EQ(second.record.sections[0]->at(label::kMetaTitle), Value("Second"));
  // The second page sends no cookie and no charset, so these values show no carry-over from the
  // first page.
  EXPECT_EQ(tech.at(label::kCookies), Value("None"));
  EXPECT_EQ(tech.at(label::kEncoding), Value());
  EXPECT_TRUE(second.record.internal_links.empty());
  EXPECT_EQ(site.server.count("/+site/about"), 1u);  // "None" is never fetched
  // What the first audit handed out stays as it was.
  EXPECT_EQ(kept.at(label::kMetaTitle), Value("Audit fixture page"));
  EXPECT_EQ(first.record.sections[0]->at(label::kMetaTitle), Value("Audit fixture page"));
  EXPECT_FALSE(first.record.internal_links.empty());
  // Logging was never switched on, so neither run wrote a line.
  EXPECT_TRUE(log.take().empty());
}

TEST_F(PageProbeTest, SettersDuringARunAreSafe) {
  FixtureSite site;
  // The stalled robots.txt reply keeps the run going long enough for the setters to overlap it.
  site.set("/robots.txt", ScriptedReply{.body = "User-agent: *\n", .stall_ms = 200});
  LogCapture log;
  Audited a(site.url(), false);
  PageProbe& probe = a.probe;
  QEventLoop loop;
  QObject::connect(&probe, &QThread::finished, &loop, &QEventLoop::quit);
  QTimer::singleShot(120000, &loop, &QEventLoop::quit);
  // The host breaks its rule: the setters race with the run's reads, from a
  // plain thread so that ThreadSanitizer sees them outside Qt's machinery.
  // The same address each time: the outcome does not depend on which write
  // the run reads.
  std::atomic<bool> stop{false};
  std::atomic<int> pokes{0};
  // Alternates the log switch between 0 and 1 about once a millisecond while rewriting the same
  // address.
  std::thread poke([&] {
    while (!stop) {
      probe.set_logging(pokes++ % 2);
      probe.set_url(site.url());
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  while (pokes.load() == 0) std::this_thread::yield();  // racing from the start
  probe.start();
  loop.exec();
  // Stopped only after the thread finished, so the pokes cover the whole run.
  stop = true;
  poke.join();
  ASSERT_TRUE(probe.wait(60000));
  QCoreApplication::processEvents();
  EXPECT_GT(pokes.load(), 0);
  EXPECT_EQ(a.recorder.record.outcome(), "done");
  EXPECT_EQ(a.recorder.record.sections[0]->at(label::kMetaTitle), Value("Audit fixture page"));
}

TEST_F(PageProbeTest, NewWorkerSettersAndReset) {
  LogCapture log;
  PageProbe probe;
  EXPECT_EQ(probe.LOGGING.load(), 0);
  EXPECT_EQ(probe.url(), "");
  probe.set_url("  example.org");
  EXPECT_EQ(probe.url(), "  example.org");

  // Level 2 neither configures the process log nor writes a line; only 1 does.
  probe.set_logging(2);
  EXPECT_FALSE(process_log::is_configured());
  probe.log("info", "pageProbe - not written");
  probe.set_logging(1);
  // At level 1, a type other than info or error writes nothing.
  probe.log("warn", "pageProbe - not written either");
  probe.log("info", "pageProbe - written");
  probe.set_logging(0);
  probe.log("info", "pageProbe - silent again");
  // Switching to 1 configured the process log, and turning it off again leaves it configured.
  EXPECT_TRUE(process_log::is_configured());
  EXPECT_EQ(log.take(), (std::vector<std::string>{"INFO pageProbe - written, "}));

  probe.headers_dict.set("H1:", "kept");
  probe.sitemap = "Sitemap: x";
  probe.items_basicseo.set(label::kMetaTitle, "old");
  probe.request->set_url("http://old.test/");
  probe.clear_vars();
  // The address lives outside AuditState, so clear_vars leaves it alone.
  EXPECT_EQ(probe.url(), "  example.org");
  EXPECT_EQ(probe.headers_dict.at("H1:"), "kept");
  // Other attributes return to their start values, and a fresh Request replaces the old one.
  EXPECT_EQ(probe.sitemap, "");
  EXPECT_TRUE(probe.items_basicseo.empty());
  EXPECT_FALSE(probe.canonical_match);
  EXPECT_EQ(probe.request->url, "");  // a new Request
}

}  // namespace
}  // namespace audit
