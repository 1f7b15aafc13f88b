#include "crawlProbe/crawlprobe.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMetaMethod>
#include <QSignalSpy>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "common/labels.h"
#include "config/config.h"
#include "crawlProbe/crawl_record.h"
#include "crawlProbe/page_budget.h"
#include "crawl_control/crawl_control.h"
#include "pageProbe/libraries.h"
#include "pageProbe/testing/fixture_site.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_server.h"
#include "tests/support/value_print.h"

namespace audit {
namespace {

using ::testing::ElementsAre;
using testing::FixtureSite;
using testing::LogCapture;
using testing::ReceivedRequest;
using testing::ScriptedReply;
using ::testing::StartsWith;
using testing::TestServer;
using Lines = std::vector<std::string>;
using Exit = CrawlProbe::ExitReason;

void ensure_app() {
  static int argc = 1;
  static char name[] = "crawlprobe_test";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app = [] {
    auto* a = new QCoreApplication(argc, argv);
    global_vars::install(crawl::make_local_crawl_control());
    initcrawlProbe();
    return a;
  }();
  (void)app;
}

ScriptedReply html(std::string body, int status = 200) {
  return {status, "", {{"Content-Type", "text/html; charset=utf-8"}}, std::move(body)};
}

// A page with a title, some words and links to `links` (paths).
std::string page(const std::string& title, const std::vector<std::string>& links = {}) {
  std::string body = "<html><head><title>" + title + "</title></head><body><h1>" + title +
                     "</h1><p>Words of " + title + ".</p>";
  for (const auto& link : links) body += "<a href=\"" + link + "\">" + link + "</a>";
  return body + "</body></html>";
}

// One updateresultsSignal, as the host receives it.
struct Report {
  std::string url;
  ResultDict data;
  TextList internal_links;
  std::string info;
};

// Records a worker's reports on whichever thread emits them.
class Reports {
 public:
  explicit Reports(CrawlProbe& probe) {
    connection_ =
        QObject::connect(&probe, &CrawlProbe::updateresultsSignal,
                         [this](const QString& url, const ResultDict& data, const TextList& links,
                                const QString& info) {
                           std::lock_guard<std::mutex> lock(mu_);
                           reports_.push_back({url.toStdString(), data, links, info.toStdString()});
                         });  // without a context object: called on the emitting thread
  }
  ~Reports() { QObject::disconnect(connection_); }

  std::vector<Report> all() const {
    std::lock_guard<std::mutex> lock(mu_);
    return reports_;
  }
  std::vector<std::string> urls() const {
    std::vector<std::string> out;
    for (const auto& r : all()) out.push_back(r.url);
    return out;
  }

 private:
  mutable std::mutex mu_;
  std::vector<Report> reports_;
  QMetaObject::Connection connection_;
};

// A queue that never says it is empty: every take waits on a real queue.
class NeverEmptyControl : public crawl::CrawlControl {
 public:
  class Queue : public crawl::AddressQueue {
   public:
    explicit Queue(crawl::AddressQueue& inner) : inner_(inner) {}
    bool empty() const override { return false; }
    std::optional<std::string> get(bool block, double timeout, std::stop_token stop) override {
      return inner_.get(block, timeout, std::move(stop));
    }
    void put(std::string address) override { inner_.put(std::move(address)); }
    size_t size() const override { return inner_.size(); }
    size_t waiting() const override { return inner_.waiting(); }
    void close() override { inner_.close(); }

   private:
    crawl::AddressQueue& inner_;
  };

  NeverEmptyControl() : inner_(crawl::make_local_crawl_control()), queue_(inner_->queue()) {}
  crawl::AddressQueue& queue() override { return queue_; }
  crawl::StopFlag& stop_flag() override { return inner_->stop_flag(); }
  crawl::OptionTable& options() override { return inner_->options(); }

 private:
  std::shared_ptr<crawl::CrawlControl> inner_;
  Queue queue_;
};

void set_all_options(crawl::CrawlControl& control, int64_t value) {
  for (const char* key : kCrawlOptionKeys) control.options().set(key, value);
}

// The worker's one page without reply since the last call is `url`, left
// so because the crawl was stopping.
::testing::AssertionResult only_interrupted(CrawlProbe& probe, const std::string& url) {
  const std::vector<CrawlProbe::NoReply> no_replies = probe.take_no_replies();
  if (no_replies.size() != 1) {
    return ::testing::AssertionFailure() << no_replies.size() << " pages without reply";
  }
  if (no_replies[0].url != url || no_replies[0].error != "interrupted: the crawl is stopping") {
    return ::testing::AssertionFailure()
           << no_replies[0].url << " without reply: " << no_replies[0].error;
  }
  return ::testing::AssertionSuccess();
}

class CrawlProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ensure_app();
    install(crawl::make_local_crawl_control());
  }
  void TearDown() override { global_vars::install(crawl::make_local_crawl_control()); }

  void install(std::shared_ptr<crawl::CrawlControl> control) {
    control_ = std::move(control);
    set_all_options(*control_, 1);
    global_vars::install(control_);
  }
  void queue(std::initializer_list<std::string> urls) {
    for (const auto& url : urls) control_->queue().put(url);
  }

  // Before the site: a page handler may hold its stop flag.
  std::shared_ptr<crawl::CrawlControl> control_;
  FixtureSite site;
};

TEST_F(CrawlProbeTest, ConstructionAndTheResetSetTheState) {
  CrawlProbe probe;
  const Analyser* analyser = probe.analyser.get();
  const Request* request = probe.request.get();
  const Scraper* scraper = probe.scraper.get();
  Value CrawlState::*texts[] = {
      &CrawlState::meta_title,  &CrawlState::meta_description, &CrawlState::meta_keywords,
      &CrawlState::canonical,   &CrawlState::friendly_url,     &CrawlState::canonical_match,
      &CrawlState::www_301,     &CrawlState::external_count,   &CrawlState::internal_count,
      &CrawlState::breadcrumbs, &CrawlState::html_ratio,       &CrawlState::headers_in_numbers,
      &CrawlState::md5_hash};
  struct {
    const char* name;
    Value text;
    std::optional<ResultDict> data;
  } stages[] = {{"constructed", Value(""), std::nullopt}, {"reset", Value(" "), ResultDict{}}};
  for (const auto& stage : stages) {
    for (auto member : texts) EXPECT_EQ(probe.*member, stage.text) << stage.name;
    EXPECT_EQ(probe.plaintext, stage.text.as_text()) << stage.name;
    EXPECT_EQ(probe.data, stage.data) << stage.name;
    EXPECT_EQ(probe.words_count + probe.characters_count + probe.status_code, 0) << stage.name;
    EXPECT_TRUE(probe.headers_list.empty() && probe.headers_dict.empty()) << stage.name;
    EXPECT_FALSE(probe.headers || probe.bolds) << stage.name;
    EXPECT_TRUE(probe.proxies().empty()) << stage.name;
    EXPECT_EQ(probe.LOGGING.load(), 0) << stage.name;
    EXPECT_EQ(probe.timeout.load(), 10.0) << stage.name;
    EXPECT_FALSE(probe.batch_stop.load()) << stage.name;
    EXPECT_EQ(probe.done_.load(), 0) << stage.name;
    EXPECT_EQ(probe.url(), std::nullopt) << stage.name;
    // The placeholder: a reply slot that holds no reply.
    ASSERT_TRUE(probe.req.has_value()) << stage.name;
    EXPECT_FALSE(probe.req->has_reply()) << stage.name;
    EXPECT_EQ(probe.analyser.get(), analyser) << stage.name;
    EXPECT_EQ(probe.request.get(), request) << stage.name;
    EXPECT_EQ(probe.scraper.get(), scraper) << stage.name;
    // Values handed out before stay as they were; the host's list too.
    std::vector<std::string> host_list = {"http://proxy.test:1"};
    probe.set_proxies(host_list);
    probe.status_code = 404;
    probe.words_count = 7;
    probe.meta_title = "earlier";
    probe.clear_vars();
    EXPECT_EQ(host_list.size(), 1u);
  }
  EXPECT_EQ(probe.done(), 1);
  EXPECT_EQ(probe.done_.load(), 1);
}

TEST_F(CrawlProbeTest, SettersAndTheLog) {
  LogCapture log;
  CrawlProbe probe;
  probe.set_url("http://kept.test/");
  probe.set_timeout(0.5);
  probe.set_batch_stop(true);
  probe.set_proxies({"http://a.test:1", "http://b.test:2"});
  EXPECT_EQ(probe.url(), "http://kept.test/");
  EXPECT_EQ(probe.timeout.load(), 0.5);
  EXPECT_TRUE(probe.batch_stop.load());
  EXPECT_EQ(probe.proxies().size(), 2u);

  probe.log("info", "crawlProbe - not written");
  probe.set_logging(1);
  probe.log("info", "crawlProbe - written");
  probe.log("error", "crawlProbe - failed, ", 3);
  probe.log("debug", "crawlProbe - other types are not written");
  EXPECT_EQ(log.take(), (Lines{"INFO crawlProbe - written, ", "ERROR crawlProbe - failed, , 3"}));

  // The stored address is not a crawl input: with an empty queue nothing runs.
  probe.run();
  EXPECT_EQ(probe.last_exit_reason(), Exit::kQueueEmpty);
  EXPECT_TRUE(site.server.requests().empty());
}

TEST_F(CrawlProbeTest, TheClassDeclaresTwoSignalsInOrder) {
  const QMetaObject& meta = CrawlProbe::staticMetaObject;
  std::vector<std::string> signatures;
  for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
    const QMetaMethod m = meta.method(i);
    if (m.methodType() == QMetaMethod::Signal) signatures.push_back(m.methodSignature().data());
  }
  EXPECT_EQ(signatures, (Lines{"updateresultsSignal(QString,audit::ResultDict,audit::TextList,"
                               "QString)",
                               "redirectdetectedSignal()"}));
  QObject parent;
  auto* child = new CrawlProbe(&parent);
  EXPECT_EQ(child->parent(), &parent);
  EXPECT_EQ(CrawlProbe().parent(), nullptr);
}

TEST_F(CrawlProbeTest, TheEntryNeedsTheCrawlControlModule) {
  EXPECT_NO_THROW(initcrawlProbe());
  EXPECT_NO_THROW(initcrawlProbe());
  global_vars::install(nullptr);
  EXPECT_THROW(initcrawlProbe(), LoadError);
  global_vars::install(control_);
  EXPECT_NO_THROW(initcrawlProbe());
  EXPECT_NE(QMetaType::fromName("CrawlProbe*").id(), 0) << "the class is found by name";
}

TEST_F(CrawlProbeTest, TheLoopEndsSilentlyOnAnEmptyQueueTheSharedFlagOrATakeTimeOut) {
  site.set("/a", html(page("A")));
  struct {
    const char* name;
    std::shared_ptr<crawl::CrawlControl> control;
    int64_t flag;
    bool queued;
    size_t reports;
    Exit exit;
  } cases[] = {
      {"empty queue", crawl::make_local_crawl_control(), 0, false, 0, Exit::kQueueEmpty},
      {"flag true", crawl::make_local_crawl_control(), true, true, 0, Exit::kStopFlag},
      {"flag 1", crawl::make_local_crawl_control(), 1, true, 0, Exit::kStopFlag},
      {"flag 2", crawl::make_local_crawl_control(), 2, true, 0, Exit::kStopFlag},
      {"flag 0 goes on", crawl::make_local_crawl_control(), 0, true, 1, Exit::kQueueEmpty},
      {"take times out", std::make_shared<NeverEmptyControl>(), 0, false, 0, Exit::kTakeTimeout},
  };
  for (const auto& c : cases) {
    install(c.control);
    control_->stop_flag().store(c.flag);
    if (c.queued) queue({site.url("/a")});
    LogCapture log;
    CrawlProbe probe;
    probe.set_logging(1);
    probe.set_timeout(0.05);
    Reports reports(probe);
    probe.run();
    EXPECT_EQ(reports.all().size(), c.reports) << c.name;
    EXPECT_EQ(probe.last_exit_reason(), c.exit) << c.name;
    const Lines expected = c.reports ? Lines{"INFO crawlProbe - fetching url, 200"} : Lines{};
    EXPECT_EQ(log.take(), expected) << c.name;
    // A stopped worker leaves the address for the host.
    EXPECT_EQ(control_->queue().size(), c.queued && c.reports == 0 ? 1u : 0u) << c.name;
  }
}

// The shared flag ends a take that waits, without the host closing the
// queue: a worker does not sit out its time limit once the crawl stops.
TEST_F(CrawlProbeTest, TheSharedFlagEndsATakeThatWaits) {
  install(std::make_shared<NeverEmptyControl>());
  CrawlProbe probe;
  probe.set_timeout(600);
  std::thread host([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    control_->stop_flag().store(1);
  });
  const auto started = std::chrono::steady_clock::now();
  probe.run();
  host.join();
  EXPECT_EQ(probe.last_exit_reason(), Exit::kStopFlag);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
}

TEST_F(CrawlProbeTest, WithoutTheModuleTheRunEndsWithOneErrorLine) {
  LogCapture log;
  CrawlProbe probe;
  probe.set_logging(1);
  global_vars::install(nullptr);
  probe.run();
  EXPECT_EQ(probe.last_exit_reason(), Exit::kError);
  EXPECT_EQ(log.take(), (Lines{"ERROR crawlProbe - error outside the page handlers, , no "
                               "crawl-control module is installed"}));
}

TEST_F(CrawlProbeTest, AWorkerWithItsOwnFlagSetDropsEveryAddress) {
  queue({site.url("/a"), site.url("/b"), site.url("/c")});
  LogCapture log;
  CrawlProbe probe;
  probe.set_logging(1);
  probe.set_batch_stop(true);
  Reports reports(probe);
  probe.run();
  EXPECT_TRUE(reports.all().empty());
  EXPECT_TRUE(control_->queue().empty());
  EXPECT_TRUE(site.server.requests().empty());
  EXPECT_EQ(log.take(), Lines(3, "ERROR crawlProbe - stop flag is True, , Passing"));
}

TEST_F(CrawlProbeTest, AFetchWithoutReplyIsNeverReported) {
  site.set("/good", html(page("Good")));
  site.set("/drop", ScriptedReply{.drop_connection = true});
  struct {
    const char* name;
    std::vector<std::string> paths;
    Lines reported;
  } cases[] = {
      {"first page", {"/drop"}, {}},
      {"after a good page", {"/good", "/drop"}, {"/good"}},
  };
  for (const auto& c : cases) {
    for (const auto& path : c.paths) queue({site.url(path)});
    LogCapture log;
    CrawlProbe probe;
    probe.set_logging(1);
    Reports reports(probe);
    probe.run();
    Lines expected;
    for (const auto& path : c.reported) expected.push_back(site.url(path));
    EXPECT_EQ(reports.urls(), expected) << c.name;
    Lines lines = log.take();
    ASSERT_GE(lines.size(), 2u) << c.name;
    EXPECT_THAT(Lines(lines.end() - 2, lines.end()),
                ElementsAre(StartsWith("ERROR crawlProbe - Error during fetching url, , "),
                            "ERROR crawlProbe - response is None, , Passing"))
        << c.name;
    EXPECT_FALSE(probe.req.has_value()) << c.name;
    // The host learns why, once: the reason the log line gives.
    const std::vector<CrawlProbe::NoReply> failed = probe.take_no_replies();
    ASSERT_EQ(failed.size(), 1u) << c.name;
    EXPECT_EQ(failed[0].url, site.url("/drop")) << c.name;
    EXPECT_FALSE(failed[0].error.empty()) << c.name;
    EXPECT_EQ(lines[lines.size() - 2],
              "ERROR crawlProbe - Error during fetching url, , " + failed[0].error)
        << c.name;
    EXPECT_TRUE(probe.take_no_replies().empty()) << c.name;
  }
}

// A stop that comes once the page is in hand ends its parse too: no
// record rather than one of half a page, and a "no reply" that says why.
TEST_F(CrawlProbeTest, AStopEndsTheParseOfThePageInHand) {
  queue({site.url("/long")});
  LogCapture log;
  CrawlProbe probe;
  Reports reports(probe);
  std::string body = "<html><body>";
  for (int i = 0; i < 5000; ++i) body += "<p>text " + std::to_string(i) + "</p>";
  // Read once the run is over, so that the site's thread is seen to be
  // done with the worker before the worker goes.
  std::atomic<bool> stopped{false};
  site.server.route("/long", [&probe, &stopped, body](const testing::ReceivedRequest&) {
    probe.set_batch_stop(true);  // the fetch goes on: only the parse sees it
    stopped.store(true);
    return html(body + "</body></html>");
  });
  probe.run();
  EXPECT_TRUE(stopped.load());
  EXPECT_EQ(reports.urls(), Lines{});
  EXPECT_TRUE(only_interrupted(probe, site.url("/long")));
}

// A worker that waits for its page's share of the parse budget stops as a
// request under way does: at once, the page left without reply.
TEST_F(CrawlProbeTest, AStopEndsTheWaitForTheParseBudget) {
  // Over the small pages' lane, so that it waits for the shared budget.
  std::string body = "<html><body>";
  while (body.size() < 200 * 1024) body += "<p>words and more words</p>";
  site.set("/large", html(body + "</body></html>"));
  // The address after it: the worker's own flag drops it, the shared one
  // leaves it queued.
  struct {
    const char* name;
    bool shared;
    Exit exit;
    size_t left_queued;
  } cases[] = {
      {"the worker's own flag", false, Exit::kQueueEmpty, 0},
      {"the shared flag", true, Exit::kStopFlag, 1},
  };
  for (const auto& c : cases) {
    install(crawl::make_local_crawl_control());
    queue({site.url("/large"), site.url("/after")});
    std::optional<PageBudget::Share> all = crawl_page_budget().take(SIZE_MAX, {});
    CrawlProbe probe;
    Reports reports(probe);
    probe.start();
    while (crawl_page_budget().waiting() == 0 && !probe.isFinished()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (c.shared) {
      control_->stop_flag().store(1);
    } else {
      probe.set_batch_stop(true);
    }
    const bool ended = probe.wait(30000);
    all.reset();  // lets a worker that kept waiting go on
    probe.wait();
    EXPECT_TRUE(ended) << c.name << ": the worker waited on";
    EXPECT_EQ(reports.urls(), Lines{}) << c.name;
    EXPECT_TRUE(only_interrupted(probe, site.url("/large"))) << c.name;
    EXPECT_EQ(probe.last_exit_reason(), c.exit) << c.name;
    EXPECT_EQ(control_->queue().size(), c.left_queued) << c.name;
  }
}

TEST_F(CrawlProbeTest, EveryReplyIsMeasuredRedirectsAndErrorsIncluded) {
  site.set("/missing", html(page("Missing", {"/x"}), 404));
  site.set("/moved", ScriptedReply{301, "", {{"Location", "/elsewhere"}}, page("Moved", {"/x"})});
  site.set("/comment", html("<!-- c -->"));
  // What is not a page is not parsed: an empty or blank body, a redirect
  // without one, a reply that is not HTML; a reply without a type is read.
  const std::string links_page = page("Typed", {"/x"});
  site.set("/empty", html(""));
  site.set("/blank", html(" \r\n\t"));
  site.set("/bodiless", ScriptedReply{301, "", {{"Location", "/elsewhere"}}, ""});
  site.set("/doc.pdf", {200, "", {{"Content-Type", "application/pdf"}}, links_page});
  site.set("/gone.pdf", {404, "", {{"Content-Type", "Application/PDF; x=y"}}, links_page});
  site.set("/notes.txt", {200, "", {{"Content-Type", "text/plain; charset=utf-8"}}, links_page});
  site.set("/untyped", {200, "", {}, links_page});
  site.set("/xhtml", {200, "", {{"Content-Type", " Application/XHTML+XML "}}, links_page});
  struct {
    const char* name;
    std::string path;
    std::string info;
    int64_t status;
    Value title;
  } cases[] = {
      {"404", "/missing", "completed", 404, Value("Missing")},
      {"301", "/moved", "completed", 301, Value("Moved")},
      {"no document", "/comment", "parse error", 200, Value(" ")},
      {"empty 200", "/empty", "parse error", 200, Value(" ")},
      {"blank 200", "/blank", "parse error", 200, Value(" ")},
      {"bodiless 301", "/bodiless", "parse error", 301, Value(" ")},
      {"pdf", "/doc.pdf", "parse error", 200, Value(" ")},
      {"pdf 404, type in capitals", "/gone.pdf", "parse error", 404, Value(" ")},
      {"plain text", "/notes.txt", "parse error", 200, Value(" ")},
      {"no Content-Type", "/untyped", "completed", 200, Value("Typed")},
      {"xhtml", "/xhtml", "completed", 200, Value("Typed")},
  };
  for (const auto& c : cases) {
    queue({site.url(c.path)});
    CrawlProbe probe;
    Reports reports(probe);
    QSignalSpy redirects(&probe, &CrawlProbe::redirectdetectedSignal);
    probe.run();
    const auto all = reports.all();
    ASSERT_EQ(all.size(), 1u) << c.name;
    EXPECT_EQ(all[0].info, c.info) << c.name;
    EXPECT_EQ(all[0].data.size(), 19u) << c.name;
    EXPECT_EQ(all[0].data.at(label::kStatusCode), Value(c.status)) << c.name;
    EXPECT_EQ(all[0].data.at(label::kMetaTitle), c.title) << c.name;
    EXPECT_EQ(all[0].internal_links.empty(), c.info != "completed") << c.name;
    EXPECT_EQ(redirects.count(), 0) << c.name;
  }
}

TEST_F(CrawlProbeTest, AFailureWhileMeasuringReportsErr) {
  site.set("/a", html(page("A", {"/b"})));
  control_->options().erase("hash");
  queue({site.url("/a"), site.url("/a")});
  LogCapture log;
  CrawlProbe probe;
  probe.set_logging(1);
  Reports reports(probe);
  probe.run();
  const auto all = reports.all();
  ASSERT_EQ(all.size(), 2u);  // the loop goes on after an error
  for (const auto& r : all) {
    EXPECT_EQ(r.info, "err");
    EXPECT_TRUE(r.data.empty());
    EXPECT_TRUE(r.internal_links.empty());
  }
  EXPECT_EQ(log.take()[1],
            "ERROR crawlProbe - error during main thread, , missing crawl option: hash");
}

TEST_F(CrawlProbeTest, TheFirstDrawnProxyStaysAndTheTwinGoesThroughIt) {
  std::vector<std::unique_ptr<TestServer>> proxies;
  std::vector<std::string> proxy_urls;
  for (int i = 0; i < 3; ++i) {
    auto proxy = std::make_unique<TestServer>();
    proxy->set_fallback([](const ReceivedRequest& r) {
      if (r.header("Host").rfind("www.", 0) == 0) return ScriptedReply{301, "", {}, ""};
      return html(page("Proxied"));
    });
    proxy_urls.push_back(proxy->base_url());
    proxies.push_back(std::move(proxy));
  }
  WorkerEnv env = real_worker_env();
  env.draw = [](size_t n) { return n - 1; };  // the last entry
  CrawlProbe probe(env);
  Reports reports(probe);
  probe.set_proxies(proxy_urls);
  queue({site.url("/a"), site.url("/b")});
  probe.run();
  EXPECT_TRUE(probe.proxies().empty());  // the reset emptied the worker's list

  // A new list: the next page draws again.
  probe.set_proxies({proxy_urls[0]});
  queue({site.url("/c")});
  probe.run();

  const auto all = reports.all();
  ASSERT_EQ(all.size(), 3u);
  for (const auto& r : all) {
    EXPECT_EQ(r.data.at(label::kMetaTitle), Value("Proxied")) << r.url;
    EXPECT_EQ(r.data.at(label::kWww301Redirect), Value("301")) << r.url;
  }
  auto hosts_and_paths = [](const TestServer& server) {
    Lines seen;
    for (const auto& r : server.requests()) seen.push_back(r.header("Host") + r.path());
    return seen;
  };
  const std::string port = ":" + std::to_string(site.server.port());
  EXPECT_EQ(hosts_and_paths(*proxies[2]),
            (Lines{"site.test" + port + "/a", "www.site.test" + port + "/a",
                   "site.test" + port + "/b", "www.site.test" + port + "/b"}));
  EXPECT_EQ(hosts_and_paths(*proxies[0]),
            (Lines{"site.test" + port + "/c", "www.site.test" + port + "/c"}));
  EXPECT_TRUE(proxies[1]->requests().empty());
  EXPECT_TRUE(site.server.requests().empty());  // nothing went out directly
}

// The host's settings, handed to the worker, reach the page fetch and the
// www twin check, whatever the configuration says by then: here it pins no
// name, so a request that read it would fail.
TEST_F(CrawlProbeTest, TheWorkersOwnSettingsReachThePageAndTheTwin) {
  site.set("/a", html(page("Pinned")));
  const HttpSettings host = settings_from_config();
  config::update({{"RESOLVE", List{}}});
  CrawlProbe probe(real_worker_env(), host);
  Reports reports(probe);
  queue({site.url("/a")});
  probe.run();
  const auto all = reports.all();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].data.at(label::kMetaTitle), Value("Pinned"));
  EXPECT_EQ(all[0].data.at(label::kWww301Redirect), Value("301"));
}

// Pages /p0 .. /p(n-1), each linking to the next; /p`stop_at` sets the
// shared stop flag when it is fetched, and with `clear` stores 0 again at
// once.
void serve_pages(FixtureSite& site, int n, int stop_at, crawl::StopFlag* flag, bool clear = false) {
  for (int i = 0; i < n; ++i) {
    const std::string path = "/p" + std::to_string(i);
    std::string body = page("Page " + std::to_string(i), {"/p" + std::to_string(i + 1)});
    if (i != stop_at) {
      site.set(path, html(body));
      continue;
    }
    site.server.route(path, [body, flag, clear](const ReceivedRequest& r) {
      if (r.header("Host").rfind("www.", 0) == 0) return ScriptedReply{301, "", {}, ""};
      flag->store(1);
      if (clear) flag->store(0);
      return html(body);
    });
  }
}

// The page requests (not the twin checks) the site served.
Lines pages_served(const TestServer& server) {
  Lines paths;
  for (const auto& r : server.requests()) {
    if (r.header("Host").rfind("site.test", 0) == 0) paths.push_back(r.path());
  }
  return paths;
}

// The flag ends the page in hand's requests too: a page that lost one is
// left without reply, with the reason, rather than reported with measures
// missing. A flag stored back to 0 stops no page after it: the worker goes
// on while the flag reads 0.
TEST_F(CrawlProbeTest, TheSharedFlagSetDuringACrawlStopsThePageInHand) {
  struct {
    const char* name;
    bool clear;
    std::vector<int> reported;
    Exit exit;
    size_t left_queued;
  } cases[] = {
      {"set", false, {1, 2, 3, 4}, Exit::kStopFlag, 2},
      {"set and cleared", true, {1, 2, 3, 4, 6, 7}, Exit::kQueueEmpty, 0},
  };
  for (const auto& c : cases) {
    // One module for both: the site's threads, which store the flag, end
    // only with the test.
    control_->stop_flag().store(0);
    while (control_->queue().get(false, 0)) {
    }
    serve_pages(site, 8, 5, &control_->stop_flag(), c.clear);
    for (int i = 1; i < 8; ++i) queue({site.url("/p" + std::to_string(i))});
    CrawlProbe probe;
    Reports reports(probe);
    probe.run();
    Lines expected;
    for (int i : c.reported) expected.push_back(site.url("/p" + std::to_string(i)));
    EXPECT_EQ(reports.urls(), expected) << c.name;
    EXPECT_TRUE(only_interrupted(probe, site.url("/p5"))) << c.name;
    EXPECT_EQ(probe.last_exit_reason(), c.exit) << c.name;
    EXPECT_EQ(control_->queue().size(), c.left_queued) << c.name;
  }
}

// Starts the workers and waits for all of them; false when one is still
// running after the deadline.
bool run_all(std::vector<std::unique_ptr<CrawlProbe>>& probes, int deadline_ms = 120000) {
  for (auto& p : probes) p->start();
  bool finished = true;
  for (auto& p : probes) finished = p->wait(deadline_ms) && finished;
  return finished;
}

TEST_F(CrawlProbeTest, FourWorkersReportEveryPageExactlyOnce) {
  constexpr int kPages = 30;
  serve_pages(site, kPages, -1, nullptr);
  std::multiset<std::string> queued;
  for (int i = 0; i < kPages; ++i) {
    queue({site.url("/p" + std::to_string(i))});
    queued.insert(site.url("/p" + std::to_string(i)));
  }
  std::vector<std::unique_ptr<CrawlProbe>> probes;
  std::vector<std::unique_ptr<Reports>> reports;
  for (int i = 0; i < 4; ++i) {
    probes.push_back(std::make_unique<CrawlProbe>());
    reports.push_back(std::make_unique<Reports>(*probes.back()));
  }
  // The host writes the settings while the workers run.
  std::atomic<bool> stop{false};
  std::thread host([&] {
    while (!stop) {
      for (auto& p : probes) {
        p->set_proxies({});
        p->set_timeout(10);
        p->set_batch_stop(false);
        p->set_logging(0);
        p->set_url("http://ignored.test/");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  const bool finished = run_all(probes);
  stop = true;
  host.join();
  ASSERT_TRUE(finished);

  std::multiset<std::string> reported;
  for (const auto& r : reports) {
    for (const auto& report : r->all()) {
      reported.insert(report.url);
      EXPECT_EQ(report.info, "completed") << report.url;
      EXPECT_EQ(report.internal_links.size(), 1u) << report.url;
    }
  }
  EXPECT_EQ(reported, queued);
  // A worker that saw the last address queued and lost it to another waits
  // out its take (the last test): on a loaded machine that can be any of them.
  for (const auto& p : probes) {
    EXPECT_TRUE(p->last_exit_reason() == Exit::kQueueEmpty ||
                p->last_exit_reason() == Exit::kTakeTimeout);
  }
}

TEST_F(CrawlProbeTest, WorkersStopWithThePagesInHandWhenTheFlagIsSet) {
  constexpr int kPages = 30;
  serve_pages(site, kPages, 5, &control_->stop_flag());
  for (int i = 0; i < kPages; ++i) queue({site.url("/p" + std::to_string(i))});
  std::vector<std::unique_ptr<CrawlProbe>> probes;
  std::vector<std::unique_ptr<Reports>> reports;
  for (int i = 0; i < 4; ++i) {
    probes.push_back(std::make_unique<CrawlProbe>());
    reports.push_back(std::make_unique<Reports>(*probes.back()));
  }
  ASSERT_TRUE(run_all(probes));
  // Every page taken was reported or, when the stop ended its requests (or
  // refused them: a worker may take one just before the stop), left without
  // reply, once; the rest stay queued.
  std::multiset<std::string> reported, unanswered;
  for (const auto& r : reports) {
    for (const auto& report : r->all()) reported.insert(report.url);
  }
  for (const auto& p : probes) {
    for (const auto& failed : p->take_no_replies()) {
      EXPECT_EQ(failed.error, "interrupted: the crawl is stopping") << failed.url;
      unanswered.insert(failed.url);
    }
  }
  std::multiset<std::string> served;
  for (const auto& path : pages_served(site.server)) served.insert(site.url(path));
  std::multiset<std::string> handled = reported;
  handled.insert(unanswered.begin(), unanswered.end());
  for (const auto& url : served) EXPECT_EQ(handled.count(url), 1u) << url;
  for (const auto& url : reported) EXPECT_EQ(served.count(url), 1u) << url;
  EXPECT_EQ(unanswered.count(site.url("/p5")), 1u);
  EXPECT_EQ(handled.size() + control_->queue().size(), static_cast<size_t>(kPages));
  EXPECT_FALSE(control_->queue().empty());
}

TEST_F(CrawlProbeTest, AWorkerThatLosesTheRaceForTheLastAddressEndsAfterItsTimeout) {
  install(std::make_shared<NeverEmptyControl>());
  site.set("/only", html(page("Only")));
  queue({site.url("/only")});
  std::vector<std::unique_ptr<CrawlProbe>> probes;
  std::vector<std::unique_ptr<Reports>> reports;
  for (int i = 0; i < 2; ++i) {
    probes.push_back(std::make_unique<CrawlProbe>());
    probes.back()->set_timeout(0.3);
    reports.push_back(std::make_unique<Reports>(*probes.back()));
  }
  ASSERT_TRUE(run_all(probes));
  EXPECT_EQ(reports[0]->all().size() + reports[1]->all().size(), 1u);
  for (const auto& p : probes) EXPECT_EQ(p->last_exit_reason(), Exit::kTakeTimeout);
}

}  // namespace
}  // namespace audit
