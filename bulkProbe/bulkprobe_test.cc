/*
 * Tests of the batch worker BulkProbe, run against a scripted fixture site. Each test builds a
 * Batch, which wires the worker's four signals by direct connection into a locked event list and
 * swaps its pause for a recorded one. It then calls run() on the test thread, or on the worker's
 * own thread through run_threaded. Outcomes are checked through the ordered event strings, the
 * lines a LogCapture collected, the reports the pdf signal carried, the requests the fixture
 * server received and the worker's public fields afterwards. Some tests use a second thread that
 * stops the batch or rewrites settings mid-run, to check the stop and the thread rule.
 */
#include "bulkProbe/bulkprobe.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaMethod>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "common/labels.h"
#include "common/log.h"
#include "common/text.h"
#include "config/config.h"
#include "pageProbe/testing/fixture_site.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_server.h"

namespace audit {
namespace {

using testing::FixtureSite;
using testing::LogCapture;
using testing::ScriptedReply;
using Lines = std::vector<std::string>;

// Only the first call builds the application and loads the module, through the function-local
// static initialiser; argc and argv are static because QCoreApplication keeps referring to them
// for its whole life.
void ensure_app() {
  static int argc = 1;
  static char name[] = "bulkprobe_test";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app = [] {
    auto* a = new QCoreApplication(argc, argv);
    initbulkProbe();
    return a;
  }();
  (void)app;
}

// What a batch told the host, in order, from whichever thread it ran on:
// "urlerror", "pdf URL", "results URL INFO", "pause N" and "jobdone".
class Events {
 public:
  // Locked because, with direct connections, the worker thread appends while the test or a host
  // thread may be taking.
  void add(std::string event) {
    std::lock_guard<std::mutex> lock(mu_);
    events_.push_back(std::move(event));
  }
  Lines take() {
    std::lock_guard<std::mutex> lock(mu_);
    // Returns the events since the previous take and leaves the list empty, so a caller that takes
    // early drains what a later take would have seen.
    return std::exchange(events_, {});
  }

 private:
  std::mutex mu_;
  Lines events_;
};

// A worker whose pauses are recorded (and may act) instead of slept, whose
// proxy draw takes the first entry, and whose signals are recorded as they
// are emitted, with the reports they carried.
struct Batch {
  // probe is declared after every field its env lambdas use (events, on_pause, real_pauses). So
  // those fields are built before the worker and outlive it.
  explicit Batch(const Lines& urls) : probe(env()) { wire(urls); }
  // A worker whose requests obey `http`, not the configuration.
  Batch(const Lines& urls, const HttpSettings& http) : probe(env(), http) { wire(urls); }

  void wire(const Lines& urls) {
    probe.set_urls(urls);
    // Direct connections run each slot on the emitting thread at emit time. Events are therefore
    // recorded in emit order even when run() is on the worker thread, which has no event loop.
    auto direct = Qt::DirectConnection;
    QObject::connect(
        &probe, &BulkProbe::urlerrorSignal, &probe, [this] { events.add("urlerror"); }, direct);
    QObject::connect(
        &probe, &BulkProbe::jobdoneSignal, &probe, [this] { events.add("jobdone"); }, direct);
    QObject::connect(
        &probe, &BulkProbe::updateresultsSignal, &probe,
        [this](const QString& url, const QString& info) {
          events.add("results " + url.toStdString() + " " + info.toStdString());
        },
        direct);
    QObject::connect(
        &probe, &BulkProbe::generatepdfSignal, &probe,
        [this](const QString& url, const QString& md5, const QString& html) {
          // The event is added before the report is stored, each under its own mutex; a reader may
          // briefly see the event without its report.
          events.add("pdf " + url.toStdString());
          std::lock_guard<std::mutex> lock(reports_mu);
          reports.push_back({md5.toStdString(), html});
        },
        direct);
  }

  WorkerEnv env() {
    WorkerEnv e = real_worker_env();
    // The seconds are truncated to int for the event, so set_delay(2) gives "pause 2". The hook
    // runs next, and the real sleep runs only with real_pauses, with the stop token so that a stop
    // can cut it short.
    e.sleep = [this, real = e.sleep](double seconds, std::stop_token stop) {
      events.add("pause " + std::to_string(static_cast<int>(seconds)));
      if (on_pause) on_pause();
      if (real_pauses) real(seconds, stop);
    };
    // Always picks index 0, so the first proxy in the list carries every proxied request.
    e.draw = [](size_t) { return size_t{0}; };
    return e;
  }

  // Runs the batch on another thread and waits for its end.
  bool run_threaded(int timeout_ms = 120000) {
    // The loop ends on finished or on the timeout, whichever comes first. wait() then gives up to
    // 60 s more and returns false if the thread still runs, so a hung batch fails the test instead
    // of destroying a running QThread.
    QEventLoop loop;
    QObject::connect(&probe, &QThread::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeout_ms, &loop, &QEventLoop::quit);
    probe.start();
    loop.exec();
    return probe.wait(60000);
  }

  // What one generatepdfSignal carried: the hash and the HTML report.
  struct Report {
    std::string md5;
    QString html;
  };
  Events events;
  std::function<void()> on_pause;
  bool real_pauses = false;  // also pause as the worker really does
  std::mutex reports_mu;
  std::vector<Report> reports;
  // Destroyed first, before the fields its pause and draw lambdas point at.
  BulkProbe probe;
};

// Every expected line is the start of the line logged in its place.
void expect_log(const Lines& lines, const Lines& starts, const std::string& name) {
  // The counts must match first, so a missing or extra line fails before any prefix is compared.
  ASSERT_EQ(lines.size(), starts.size()) << name << ": " << ::testing::PrintToString(lines);
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_TRUE(starts_with(lines[i], starts[i])) << name << ": " << lines[i];
  }
}

// The X-Note value holds characters HTML must escape; the report test looks for them escaped.
ScriptedReply page(const std::string& title, int status = 200) {
  return {status,
          "",
          {{"Content-Type", "text/html"}, {"X-Note", "<b> & co"}},
          "<html><head><title>" + title + "</title></head><body><p>Words of " + title +
              ".</p></body></html>"};
}

class BulkProbeTest : public ::testing::Test {
 protected:
  // Every test needs the application and the registered module before any BulkProbe is made.
  void SetUp() override { ensure_app(); }
};

TEST_F(BulkProbeTest, DeclaresFourSignalsInOrderAndRegistersTheClass) {
  const QMetaObject& meta = BulkProbe::staticMetaObject;
  std::vector<std::pair<std::string, int>> declared;
  // Starting at methodOffset skips QThread's and QObject's own methods, so only signals BulkProbe
  // declares are collected, in declaration order.
  for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
    const QMetaMethod m = meta.method(i);
    if (m.methodType() != QMetaMethod::Signal) continue;
    declared.emplace_back(m.name().toStdString(), m.parameterCount());
    for (int p = 0; p < m.parameterCount(); ++p) {
      // Every parameter of every signal must be a QString.
      EXPECT_EQ(m.parameterMetaType(p), QMetaType::fromType<QString>()) << m.name().data();
    }
  }
  EXPECT_EQ(declared, (std::vector<std::pair<std::string, int>>{{"jobdoneSignal", 0},
                                                                {"updateresultsSignal", 2},
                                                                {"generatepdfSignal", 3},
                                                                {"urlerrorSignal", 0}}));
  EXPECT_STREQ(meta.classInfo(meta.indexOfClassInfo("description")).value(),
               "Main thread of audit.");

  // A second initbulkProbe must leave the registration intact, which the lookup below checks.
  initbulkProbe();  // a second load changes nothing
  const QMetaType registered = QMetaType::fromName("BulkProbe*");
  ASSERT_TRUE(registered.isValid());
  EXPECT_STREQ(registered.metaObject()->className(), "audit::BulkProbe");

  // Construction switches the worker's log on, so its output is captured here rather than reaching
  // the real log.
  LogCapture log;
  QObject parent;
  BulkProbe orphan;
  BulkProbe child(&parent);
  EXPECT_EQ(orphan.parent(), nullptr);
  EXPECT_EQ(child.parent(), &parent);
}

TEST_F(BulkProbeTest, StateAfterConstructionAndAfterClearVars) {
  LogCapture log;
  BulkProbe probe;
  // True only when all six hint lists are empty.
  const auto hints_empty = [&] {
    return probe.basicseo_hints.empty() && probe.analyse_hints.empty() &&
           probe.links_hints.empty() && probe.stats_hints.empty() &&
           probe.usability_hints.empty() && probe.tech_hints.empty();
  };
  // Each row pairs a name with a condition evaluated when the array is built, so a failure names
  // the broken expectation.
  struct {
    const char* name;
    bool holds;
  } new_worker[] = {
      {"logs from the start", probe.LOGGING == 1 && process_log::is_configured()},
      {"no addresses, proxies or pause",
       probe.urls().empty() && probe.proxies().empty() && probe.delay() == 0 && !probe.batch_stop},
      {"six empty hint lists", hints_empty()},
      {"no rwindow, html_report or heading summary",
       !probe.rwindow && !probe.html_report && probe.headers_dict.empty()},
      {"the fetch is the no-reply placeholder", probe.req && !probe.req->has_reply()},
      {"nothing in hand", probe.address_in_hand().position == -1},
  };
  // Reports every failing row, not just the first.
  for (const auto& c : new_worker) EXPECT_TRUE(c.holds) << c.name;

  // The blanks around " a " stay: urls() returns the list as set, untrimmed, as the after_reset
  // row expects.
  probe.set_urls({" a ", "b"});
  probe.set_proxies({"http://proxy.test:3128"});
  probe.set_delay(3);
  probe.tech_hints = {"kept hint"};
  probe.headers_dict.set("H1:", "kept");
  probe.items_basicseo.set(label::kMetaTitle, "old");
  probe.response_headers_list = {"Server: old"};
  probe.canonical_match = true;
  // A copy taken before clear_vars; it must still hold its one entry afterwards.
  const ResultDict handed_out = probe.items_basicseo;
  // The old service pointers, kept only to check that clear_vars makes new ones.
  const Request* request = probe.request.get();
  const Scraper* scraper = probe.scraper.get();
  const Analyser* analyser = probe.analyser.get();
  probe.clear_vars();
  struct {
    const char* name;
    bool holds;
  } after_reset[] = {
      {"settings kept", probe.urls() == Lines{" a ", "b"} && probe.proxies().size() == 1 &&
                            probe.delay() == 3 && probe.LOGGING == 1},
      {"hint lists and heading summary kept",
       probe.tech_hints == Lines{"kept hint"} && probe.headers_dict.at("H1:") == "kept"},
      {"results and header lines new", probe.items_basicseo.empty() &&
                                           probe.response_headers_list.empty() &&
                                           !probe.canonical_match},
      {"a dictionary handed out keeps its entries", handed_out.size() == 1},
      {"rwindow the placeholder, html_report empty",
       probe.rwindow && !probe.rwindow->has_reply() && probe.html_report == ""},
      {"new service objects", probe.request.get() != request && probe.scraper.get() != scraper &&
                                  probe.analyser.get() != analyser && probe.request->url.empty()},
  };
  for (const auto& c : after_reset) EXPECT_TRUE(c.holds) << c.name;

  // Only the first call logs: the default empty variable leaves the trailing ", "; "debug" is
  // neither "error" nor "info"; and after set_logging(0) even an error line is dropped.
  probe.log("info", "bulkProbe - default variable");
  probe.log("debug", "bulkProbe - no such level");
  probe.set_logging(0);
  probe.log("error", "bulkProbe - silenced, ", "x");
  EXPECT_EQ(log.take(), Lines{"INFO bulkProbe - default variable, "});
}

TEST_F(BulkProbeTest, EachOutcomeGivesItsSignalsPauseAndLogLines) {
  struct Case {
    const char* name;
    std::function<Lines(FixtureSite&)> setup;  // returns the list
    Lines events;                              // "URL" and "OTHER" stand for the addresses
    Lines log;                                 // the start of each line
    int delay = 0;
    bool stop_before = false;
  };
  // The two lines logged when an address gets no reply; after "urlerror" no pause follows.
  const Lines kFetchFailed = {"ERROR bulkProbe - Error during fetching url, , ",
                              "ERROR bulkProbe - response is None, , Passing"};
  const Case cases[] = {
      {"an empty list", [](FixtureSite&) { return Lines{}; }, {"jobdone"}, {}},
      {"stopped before the start",
       [](FixtureSite& s) {
         // The stop is set before run(), so neither address is fetched: one skip line, and jobdone
         // still comes.
         return Lines{s.url(), s.url("/b")};
       },
       {"jobdone"},
       {"INFO bulkProbe - stop flag is True, , skipping the addresses left"},
       0,
       true},
      {"a full audit, then the pause",
       [](FixtureSite& s) { return Lines{s.url()}; },
       {"pdf URL", "results URL completed", "pause 2", "jobdone"},
       {"INFO bulkProbe - fetching url, 200"},
       2},
      {"blanks and a line break around the address",
       [](FixtureSite& s) { return Lines{" \t" + s.url() + " \n"}; },
       {"pdf URL", "results URL completed", "pause 0", "jobdone"},
       {"INFO bulkProbe - fetching url, 200"}},
      {"an unreachable address: no pause, the next follows",
       [](FixtureSite& s) {
         return Lines{"http://nowhere.test/", s.url()};
       },
       {"urlerror", "pdf URL", "results URL completed", "pause 0", "jobdone"},
       {kFetchFailed[0], kFetchFailed[1], "INFO bulkProbe - fetching url, 200"}},
      {"outside services and site files that never answer still give a report",
       [](FixtureSite& s) {
         // Port 1 on the loopback gives closed endpoints, so every outside service and the two
         // site files fail, yet the page still gets its report.
         const std::string closed = "http://127.0.0.1:1/";
         config::update({{"PAGERANK_API", closed + "rank?url="},
                         {"ALEXA_API", closed + "alexa?site="},
                         {"FACEBOOK_API", closed + "facebook?site="},
                         {"PLUSONE_API", closed + "plusone"},
                         {"TWITTER_API", closed + "twitter?url="}});
         s.set("/robots.txt", ScriptedReply{.drop_connection = true});
         s.set("/favicon.ico", ScriptedReply{.drop_connection = true});
         return Lines{s.url()};
       },
       {"pdf URL", "results URL completed", "pause 0", "jobdone"},
       {"INFO bulkProbe - fetching url, 200"}},
      {"a page the parser rejects, then the pause",
       [](FixtureSite& s) {
         // A comment-only page is fetched (200) but rejected by the parser. It gets a "parse
         // error" result and the pause, but no report.
         s.set("/", {200, "", {{"Content-Type", "text/html"}}, "<!-- nothing -->"});
         return Lines{s.url()};
       },
       {"results URL parse error", "pause 0", "jobdone"},
       {"INFO bulkProbe - fetching url, 200"}},
      {"a failed audit: no signal, no pause, the next follows",
       [](FixtureSite& s) {
         // A setting of the wrong kind (only an unchecked set lets one in).
         config::set(config::overlay(*config::snapshot(), {{"MAIN_KEYWORDS_NUMBER", "ten"}}));
         // The first entry's audit throws on the bad setting. It logs "error during main thread"
         // and emits nothing, not even a pause. The unreachable second address then gives the
         // urlerror.
         return Lines{s.url(), "http://nowhere.test/"};
       },
       {"urlerror", "jobdone"},
       {"INFO bulkProbe - fetching url, 200", "ERROR bulkProbe - error during main thread, , ",
        kFetchFailed[0], kFetchFailed[1]}},
      {"a negative pause fails after the outcome",
       [](FixtureSite& s) {
         // With a delay of -1, each address still gets its report and result; the pause then fails
         // with the logged error, emits no pause event, and the run goes on to the next address.
         return Lines{s.url(), s.url("/b")};
       },
       {"pdf URL", "results URL completed", "pdf OTHER", "results OTHER completed", "jobdone"},
       {"INFO bulkProbe - fetching url, 200",
        "ERROR bulkProbe - error during main thread, , the pause after an address cannot be "
        "negative (-1 s)",
        "INFO bulkProbe - fetching url, 200",
        "ERROR bulkProbe - error during main thread, , the pause after an address cannot be "
        "negative (-1 s)"},
       -1},
  };
  // Each case gets a fresh site with /b served, a fresh log capture and a fresh worker. run() is
  // called directly, so the whole batch runs on the test thread.
  for (const Case& c : cases) {
    FixtureSite site;
    site.set("/b", page("Second"));
    const Lines urls = c.setup(site);
    LogCapture log;
    Batch batch(urls);
    batch.probe.set_delay(c.delay);
    batch.probe.set_batch_stop(c.stop_before);
    batch.probe.run();
    Lines expected;
    // "URL" becomes the site's root address and "OTHER" becomes its /b address.
    for (std::string e : c.events) {
      e = replace_all(e, "URL", site.url());
      expected.push_back(replace_all(e, "OTHER", site.url("/b")));
    }
    EXPECT_EQ(batch.events.take(), expected) << c.name;
    expect_log(log.take(), c.log, c.name);
  }
}

TEST_F(BulkProbeTest, RedirectsAndErrorPagesWithABodyAreAudited) {
  // Redirect and error statuses that carry an HTML body get a full report like a 200, and kHistory
  // is 0 for each.
  for (int status : {301, 302, 404, 500}) {
    FixtureSite site;
    site.set("/", page("Status page", status));
    LogCapture log;
    Batch batch({site.url()});
    batch.probe.run();
    EXPECT_EQ(
        batch.events.take(),
        (Lines{"pdf " + site.url(), "results " + site.url() + " completed", "pause 0", "jobdone"}))
        << status;
    EXPECT_EQ(batch.probe.items_tech.at(label::kHistory), Value(0)) << status;
  }
}

// The host's settings, handed to the worker, reach every request of every
// entry (each entry's services are made anew), whatever the configuration
// says by then: here it pins no name, so a request that read it would fail.
TEST_F(BulkProbeTest, TheWorkersOwnSettingsReachEveryRequestOfEachEntry) {
  FixtureSite site;
  // The settings are read from the configuration before RESOLVE is emptied. Only the worker's copy
  // still maps the test names to the fixture server.
  const HttpSettings host = settings_from_config();
  config::update({{"RESOLVE", List{}}});
  LogCapture log;
  // The same address twice, so every request below is expected once per entry, twice in all.
  Batch batch({site.url(), site.url()}, host);
  batch.probe.run();
  const Lines events = batch.events.take();
  EXPECT_EQ(std::count(events.begin(), events.end(), "results " + site.url() + " completed"), 2)
      << ::testing::PrintToString(events);
  EXPECT_EQ(batch.probe.ip, "127.0.0.1");

  const std::vector<testing::ReceivedRequest> received = site.server.requests();
  const struct {
    const char* host;
    const char* path;  // the start of the path and query
  } requests[] = {
      {"site.test", "/"},
      {"site.test", "/robots.txt"},
      {"site.test", "/favicon.ico"},
      {"www.site.test", "/"},
      {"services.test", "/rank"},
      {"services.test", "/alexa"},
      {"services.test", "/facebook"},
      {"services.test", "/plusone"},
      {"services.test", "/twitter"},
  };
  for (const auto& r : requests) {
    // The Host header carries the port, as "site.test:PORT".
    const std::string host_header = r.host + (":" + std::to_string(site.server.port()));
    const auto sent = std::count_if(received.begin(), received.end(), [&](const auto& got) {
      const std::string path = got.path();
      // "/" must match exactly, so the root does not also count every other path; the other paths
      // match by prefix.
      return got.header("Host") == host_header &&
             (std::string_view(r.path) == "/" ? path == "/" : starts_with(path, r.path));
    });
    EXPECT_EQ(sent, 2) << r.host << r.path;
  }
}

TEST_F(BulkProbeTest, WhatIsNoPageIsAParseErrorWithoutAReport) {
  // The typed cases reuse a real page body, so only the Content-Type makes them fail.
  const std::string body = page("Typed").body;
  struct {
    const char* name;
    ScriptedReply reply;
    const char* info;
    std::string why;  // the log line's reason; "" for none
  } cases[] = {
      {"empty 200",
       {200, "", {{"Content-Type", "text/html"}}, ""},
       "parse error",
       "the reply has an empty body"},
      {"blank 200",
       {200, "", {{"Content-Type", "text/html"}}, " \n\t "},
       "parse error",
       "the reply has an empty body"},
      {"bodiless 301",
       {301, "", {{"Location", "/elsewhere"}}, ""},
       "parse error",
       "the reply has an empty body"},
      {"pdf",
       {200, "", {{"Content-Type", "application/pdf"}}, body},
       "parse error",
       "the reply is application/pdf, not HTML"},
      {"plain text",
       {200, "", {{"Content-Type", "TEXT/PLAIN; charset=utf-8"}}, body},
       "parse error",
       "the reply is text/plain, not HTML"},
      {"no Content-Type", {200, "", {}, body}, "completed", ""},
  };
  for (const auto& c : cases) {
    FixtureSite site;
    site.set("/", c.reply);
    LogCapture log;
    Batch batch({site.url()});
    batch.probe.run();
    Lines expected = {"results " + site.url() + " " + c.info, "pause 0", "jobdone"};
    // Only a completed audit sends its report, and it comes before the result.
    if (std::string(c.info) == "completed") expected.insert(expected.begin(), "pdf " + site.url());
    EXPECT_EQ(batch.events.take(), expected) << c.name;
    // The fetch line always carries the reply's status, even for a redirect without a body.
    Lines starts = {"INFO bulkProbe - fetching url, " + std::to_string(c.reply.status)};
    if (!c.why.empty()) starts.push_back("ERROR bulkProbe - not parsed, , " + c.why);
    expect_log(log.take(), starts, c.name);
  }
}

TEST_F(BulkProbeTest, AStopDuringARunEndsTheFetchInHandAndSkipsTheRest) {
  FixtureSite site;
  LogCapture log;
  // Routes are set after the Batch is built; only the run needs them.
  Batch batch({site.url("/one"), site.url("/two"), site.url("/three")});
  site.set("/one", page("One"));
  site.set("/three", page("Three"));
  // The host stops the batch from its own thread while address two is
  // fetched, and its reply would come only after two minutes.
  site.server.route("/two", [&](const testing::ReceivedRequest&) {
    batch.probe.set_batch_stop(true);
    ScriptedReply stalled = page("Two");
    // The reply stalls 120 s, beyond the 60 s request timeout set below. The logged reason
    // "interrupted: the batch is stopping" shows that the stop, not the timeout, ended the fetch.
    stalled.stall_ms = 120000;
    return stalled;
  });
  config::update({{"HTTP_TIMEOUT", 60}});
  ASSERT_TRUE(batch.run_threaded());
  // The fetch under way ends with the stop.
  EXPECT_EQ(batch.events.take(),
            (Lines{"pdf " + site.url("/one"), "results " + site.url("/one") + " completed",
                   "pause 0", "urlerror", "jobdone"}));
  EXPECT_EQ(site.server.count("/three"), 0u);
  const Lines lines = log.take();
  EXPECT_EQ(lines.back(), "INFO bulkProbe - stop flag is True, , skipping the addresses left");
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "ERROR bulkProbe - Error during fetching url, , interrupted: the batch is "
                      "stopping"),
            lines.end());
  // The address in hand is still the stopped entry, position 1, after the run.
  EXPECT_EQ(batch.probe.address_in_hand().url, site.url("/two"));
  EXPECT_EQ(batch.probe.address_in_hand().position, 1);
}

// A stop that comes once the page is parsed ends its measures and its
// report too: the entry fails, interrupted, with no section measured after
// the step under way and no report.
TEST_F(BulkProbeTest, AStopEndsTheMeasuresAndTheReportOfTheEntryInHand) {
  FixtureSite site;
  LogCapture log;
  Batch batch({site.url(), site.url("/b")});
  site.set("/b", page("Second"));
  // The robots.txt request is the measures' first step; its reply comes.
  site.server.route("/robots.txt", [&](const testing::ReceivedRequest&) {
    batch.probe.set_batch_stop(true);
    return ScriptedReply{.body = "User-agent: *\n"};
  });
  batch.probe.run();
  // The interrupted entry emits nothing: no urlerror, no result, no report and no pause. It leaves
  // only a note and cleared result dictionaries.
  EXPECT_EQ(batch.events.take(), Lines{"jobdone"});
  EXPECT_TRUE(batch.reports.empty());
  EXPECT_TRUE(batch.probe.items_basicseo.empty());
  EXPECT_TRUE(batch.probe.items_tech.empty());
  // One note for position 0 with the stop reason, and /b is never fetched.
  const std::vector<BulkProbe::EntryNote> notes = batch.probe.take_notes();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].position, 0);
  EXPECT_EQ(notes[0].error, "the audit failed: interrupted: the batch is stopping");
  EXPECT_EQ(site.server.count("/b"), 0u);
}

TEST_F(BulkProbeTest, AStopEndsAPauseUnderWayAtOnce) {
  FixtureSite site;
  site.set("/b", page("Second"));
  LogCapture log;
  Batch batch({site.url(), site.url("/b")});
  batch.real_pauses = true;
  // A one-day pause; the test passes only if the stop ends it, since run_threaded gives up after
  // 120 s.
  batch.probe.set_delay(86400);
  // The host stops the batch from its own thread once the pause has begun.
  std::thread host([&] {
    // The host polls for the pause event, giving up after 60 s and stopping anyway. Its takes
    // drain the earlier events, so the final take below sees only jobdone.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < give_up) {
      const Lines events = batch.events.take();
      if (!events.empty() && events.back() == "pause 86400") break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    batch.probe.set_batch_stop(true);
  });
  const bool finished = batch.run_threaded();
  host.join();
  ASSERT_TRUE(finished);
  EXPECT_EQ(batch.events.take(), Lines{"jobdone"});
  EXPECT_EQ(site.server.count("/b"), 0u);
}

TEST_F(BulkProbeTest, AStopSetAndClearedSkipsButSendsNoJobDone) {
  FixtureSite site;
  LogCapture log;
  Batch batch({site.url(), site.url("/b"), site.url()});
  site.set("/b", page("Second"));
  // Stopped during the first pause; cleared as soon as an address is skipped.
  batch.on_pause = [&] { batch.probe.set_batch_stop(true); };
  process_log::set_sink_for_testing([&](const std::string& line) {
    if (contains(line, "stop flag is True")) {
      batch.on_pause = nullptr;
      batch.probe.set_batch_stop(false);
    }
  });
  batch.probe.run();
  EXPECT_EQ(batch.events.take(),
            (Lines{"pdf " + site.url(), "results " + site.url() + " completed", "pause 0",
                   "pdf " + site.url(), "results " + site.url() + " completed", "pause 0"}));
  EXPECT_EQ(site.server.count("/b"), 0u);
}

TEST_F(BulkProbeTest, OneProxyCarriesThePageTheTwinAndTheRankOnly) {
  FixtureSite site;
  LogCapture log;
  Batch batch({site.url()});
  batch.probe.set_proxies({site.server.base_url()});  // the fixture server is the proxy too
  // Earlier requests are cleared, so only this run's requests are split below.
  site.server.clear_log();
  batch.probe.run();
  ASSERT_EQ(batch.events.take().size(), 4u);
  Lines proxied, direct;
  for (const auto& r : site.server.requests()) {
    (starts_with(r.target, "http://") ? proxied : direct).push_back(r.target);
  }
  const std::string port = std::to_string(site.server.port());
  // Sorting orders them rank service, page, www twin, because "services" sorts before "site" and
  // "www".
  std::sort(proxied.begin(), proxied.end());
  ASSERT_EQ(proxied.size(), 3u) << ::testing::PrintToString(proxied);
  // The rank query carries the page address with ":" and "/" percent-encoded.
  EXPECT_EQ(proxied[0], "http://services.test:" + port + "/rank?url=" +
                            replace_all(replace_all(site.url(), ":", "%3A"), "/", "%2F"));
  EXPECT_EQ(proxied[1], site.url());
  EXPECT_EQ(proxied[2], "http://www.site.test:" + port + "/");
  // The site files go direct, not through the proxy.
  for (const char* file : {"/robots.txt", "/favicon.ico"}) {
    EXPECT_NE(std::find(direct.begin(), direct.end(), file), direct.end()) << file;
  }
}

TEST_F(BulkProbeTest, EachAddressGetsAReportOfItsOwn) {
  FixtureSite site;
  site.set("/one", page("First unique title"));
  site.set("/two", page("Second title"));
  LogCapture log;
  Batch batch({site.url("/one"), site.url("/two")});
  batch.probe.run();
  ASSERT_EQ(batch.reports.size(), 2u);
  const std::string first = batch.reports[0].html.toStdString();
  const std::string second = batch.reports[1].html.toStdString();
  // The second report keeps the headings in the expected order and holds nothing from the first
  // page.
  EXPECT_EQ(testing::first_out_of_order(second, testing::report_headings_in_order()), "");
  EXPECT_TRUE(contains(first, "First unique title"));
  EXPECT_TRUE(contains(second, "Second title"));
  EXPECT_FALSE(contains(second, "First unique title"));
  // The signal carries what the worker keeps, and the page hash it filed.
  EXPECT_EQ(batch.reports[1].html, QString::fromStdString(*batch.probe.html_report));
  EXPECT_EQ(Value(batch.reports[1].md5), batch.probe.items_analyse.at(label::kUniqueTextHash));
  EXPECT_NE(batch.reports[0].md5, batch.reports[1].md5);
  // The reply's headers in order, each escaped like any list element.
  EXPECT_TRUE(contains(second,
                       "<h2>Response headers</h2><hr /><ul><li>Content-Type: text/html</li>"
                       "<li>X-Note: &lt;b&gt; &amp; co</li>"))
      << second;
}

TEST_F(BulkProbeTest, SettingsWrittenDuringARunAreSafe) {
  FixtureSite site;
  // The 100 ms robots.txt stall widens the window in which the writer thread races the run.
  site.set("/robots.txt", ScriptedReply{.body = "User-agent: *\n", .stall_ms = 100});
  LogCapture log;
  const Lines urls = {site.url(), site.url()};
  Batch batch(urls);
  std::atomic<bool> stop{false};
  std::atomic<int> pokes{0};
  // The host breaks its rule and writes every setting while the batch runs,
  // from a plain thread so that ThreadSanitizer sees it outside Qt.
  std::thread poke([&] {
    while (!stop) {
      const int n = pokes++;
      // Every write leaves the outcome unchanged (same list, no proxies, no pause, no stop), so
      // the counts below hold however the race falls.
      batch.probe.set_urls(urls);  // the same list: the outcome must not depend on timing
      batch.probe.set_proxies({});
      batch.probe.set_delay(0);
      batch.probe.set_logging(n % 2);
      batch.probe.set_batch_stop(false);
      (void)batch.probe.address_in_hand();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  while (pokes.load() == 0) std::this_thread::yield();  // racing from the start
  const bool finished = batch.run_threaded();
  stop = true;
  poke.join();
  ASSERT_TRUE(finished);
  EXPECT_GT(pokes.load(), 0);
  const Lines events = batch.events.take();
  EXPECT_EQ(std::count(events.begin(), events.end(), "results " + site.url() + " completed"), 2);
  EXPECT_EQ(events.back(), "jobdone");
}

}  // namespace
}  // namespace audit
