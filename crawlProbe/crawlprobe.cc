#include "crawlProbe/crawlprobe.h"

#include <memory>
#include <new>
#include <utility>

#include "common/guard.h"
#include "common/log.h"
#include "common/stop.h"
#include "crawlProbe/crawl_record.h"
#include "crawl_control/crawl_control.h"
#include "pageProbe/audit_pipeline.h"
#include "pageProbe/timed_fetch.h"
#include "pageProbe/worker_log.h"

namespace audit {
namespace {

// The proxy a Request sends its pages through (its map holds the same
// address for both schemes); none when it has none.
std::optional<std::string> proxy_of(const Request& request) {
  if (!request.proxy) return std::nullopt;
  const std::string* p = request.proxy->find("http");
  return p ? std::optional<std::string>(*p) : std::nullopt;
}

std::optional<int64_t> option_value(std::string_view key) {
  return global_vars::thread_options()->value(key);
}

}  // namespace

CrawlProbe::CrawlProbe(QObject* parent) : CrawlProbe(real_worker_env(), parent) {}

CrawlProbe::CrawlProbe(WorkerEnv env, QObject* parent)
    : CrawlProbe(std::move(env), settings_from_config(), parent) {}

CrawlProbe::CrawlProbe(WorkerEnv env, const HttpSettings& settings, QObject* parent)
    : QThread(parent), CrawlState(settings), env_(std::move(env)) {}

void CrawlProbe::set_logging(int x) { worker_set_logging(LOGGING, x); }

void CrawlProbe::log(std::string_view log_type, std::string_view message,
                     const Value& variable) const {
  worker_log(LOGGING, log_type, message, variable);
}

void CrawlProbe::set_url(const std::string& url) {
  std::lock_guard<std::mutex> lock(settings_mx_);
  url_ = url;
}

std::optional<std::string> CrawlProbe::url() const {
  std::lock_guard<std::mutex> lock(settings_mx_);
  return url_;
}

void CrawlProbe::set_batch_stop(bool flag) { batch_stop.store(flag); }

void CrawlProbe::set_stop_reason(std::string why) { stop_reason_.set(std::move(why)); }

void CrawlProbe::set_proxies(std::vector<std::string> proxies) {
  std::lock_guard<std::mutex> lock(settings_mx_);
  proxies_ = std::move(proxies);
}

std::vector<std::string> CrawlProbe::proxies() const {
  std::lock_guard<std::mutex> lock(settings_mx_);
  return proxies_;
}

std::vector<CrawlProbe::NoReply> CrawlProbe::take_no_replies() {
  std::lock_guard<std::mutex> lock(settings_mx_);
  return std::exchange(no_replies_, {});
}

std::optional<CrawlProbe::PageNote> CrawlProbe::take_page_note(std::string_view url) {
  std::lock_guard<std::mutex> lock(settings_mx_);
  for (auto it = page_notes_.begin(); it != page_notes_.end(); ++it) {
    if (it->url != url) continue;
    PageNote note = std::move(*it);
    page_notes_.erase(it);
    return note;
  }
  return std::nullopt;
}

void CrawlProbe::set_timeout(double t) { timeout = t; }

void CrawlProbe::clear_vars() {
  {
    // A new empty list: the host's own list is a copy and stays as it was.
    std::lock_guard<std::mutex> lock(settings_mx_);
    proxies_ = {};
  }
  reset();
}

int CrawlProbe::done() {
  done_ = 1;
  return done_;
}

void CrawlProbe::run() {
  ExitReason reason = ExitReason::kError;
  // The queue, the flag and the two drop lines lie outside the page
  // handlers; whatever fails there ends the run.
  run_worker(LOGGING, "crawlProbe - error outside the page handlers, ", analyser,
             [&] { reason = crawl(); });
  // The run's last write: a thread that reads the reason once the run has
  // ended sees all the run did (ThreadSanitizer cannot see QThread::wait).
  exit_reason_.store(reason, std::memory_order_release);
}

CrawlProbe::~CrawlProbe() { (void)exit_reason_.load(std::memory_order_acquire); }

CrawlProbe::ExitReason CrawlProbe::crawl() {
  for (;;) {
    if (global_vars::thread_queue()->empty()) return ExitReason::kQueueEmpty;
    // Any value but 0 stops.
    const std::shared_ptr<crawl::StopFlag> flag = global_vars::thread_stop_flag();
    if (flag->load() != 0) return ExitReason::kStopFlag;
    // The host's shared flag, as a token: the take waits on it, and the
    // page's own stop follows it. Taken anew with each read of the flag: a
    // flag set and stored back to 0 stops the tokens taken while it was
    // set, and must not stop the pages after it.
    const std::stop_token crawl_stop = flag->stop_token();
    // Another worker may take the last address between the test and the
    // take; the take then waits for the host to queue more.
    std::optional<std::string> url =
        global_vars::thread_queue()->get(true, timeout.load(), crawl_stop);
    if (!url) {
      return crawl_stop.stop_requested() ? ExitReason::kStopFlag : ExitReason::kTakeTimeout;
    }
    // The page's stop: this worker's flag or the crawl's. Its token goes to
    // every step of the page, so that a stop ends the requests, the parse
    // and the measures under way instead of waiting out their limits.
    std::stop_source page_stop = batch_stop.begin();
    const std::stop_callback follow(crawl_stop, [&page_stop] { page_stop.request_stop(); });
    if (batch_stop.load()) {
      log("error", "crawlProbe - stop flag is True, ", "Passing");
      continue;
    }
    const std::stop_token stop = page_stop.get_token();
    fetch(*url, stop);
    if (!req) {
      log("error", "crawlProbe - response is None, ", "Passing");
      continue;
    }
    report(*url, stop);
  }
}

void CrawlProbe::no_reply(const std::string& url, std::string why) {
  std::lock_guard<std::mutex> lock(settings_mx_);
  no_replies_.push_back({url, std::move(why)});
}

void CrawlProbe::fetch(const std::string& url, const std::stop_token& stop) {
  try {
    // Drawn before the reset, which empties the list: later pages keep the
    // proxy that the Request already holds.
    const std::optional<std::string> proxy = choose_proxy(proxies(), env_);
    status_code = fetch_step(*this, url, proxy, env_, stop).status_code();
    log("info", "crawlProbe - fetching url", status_code);
  } catch (...) {
    std::string why = stop_reason_.of_failure(stop);
    log("error", "crawlProbe - Error during fetching url, ", why);
    req.reset();
    no_reply(url, std::move(why));
  }
}

void CrawlProbe::report(const std::string& url, const std::stop_token& stop) {
  try {
    TextList internal_links;
    // Read in place: the reply holds the body, no copy is needed.
    const std::string& html_as_text = req->content();
    request->get_headers();
    scraper->set_root_url(url);
    // A reply that is no page (not HTML, or an empty body) is not parsed.
    const std::optional<std::string> not_page = not_a_page(*req);
    // However this block ends, the page's tree goes with it: a worker holds
    // none while it waits for the next address or fetches it.
    const PageTree tree(*this);
    std::optional<int> parsed;
    if (not_page) {
      log("error", "crawlProbe - not parsed, ", *not_page);
    } else {
      // The wait for the share ends with the stop, as a request does.
      std::optional<PageBudget::Share> share = take_crawl_page_share(html_as_text.size(), stop);
      if (!share) throw StopError();
      page_share = std::move(*share);
      // Read as a browser would: the reply's charset before the page's own.
      parsed = scraper->parse_text(html_as_text, req->encoding(), stop);
    }
    QString info;
    if (parsed == 1 && !stop.stop_requested()) {
      // The twin goes through the proxy the page itself went through.
      internal_links =
          measure_page(*this, {url, html_as_text, proxy_of(*request), stop}, &option_value);
      info = QStringLiteral("completed");
    } else {
      info = QStringLiteral("parse error");
    }
    if (stop.stop_requested()) throw StopError();
    data = build_record(*this);
    const int64_t status = req->status_code();
    if (parsed != 1 || is_redirect_status(status)) {
      const std::string* location = req->headers().find("Location");
      PageNote note{url, parsed == 1 ? "" : parse_error_reason(*req, url, scraper->parse_refusal),
                    status, location ? *location : ""};
      std::lock_guard<std::mutex> lock(settings_mx_);
      page_notes_.push_back(std::move(note));
    }
    Q_EMIT updateresultsSignal(QString::fromStdString(url), *data, internal_links, info);
    queued_hand_over_.emitted();
  } catch (const std::bad_alloc&) {
    // No record rather than one measured on what could be allocated: the
    // page's "err" line says why.
    {
      std::lock_guard<std::mutex> lock(settings_mx_);
      page_notes_.push_back({url, kOutOfMemory, 0, ""});
    }
    log("error", "crawlProbe - error during main thread, ", kOutOfMemory);
    Q_EMIT updateresultsSignal(QString::fromStdString(url), ResultDict{}, TextList{},
                               QStringLiteral("err"));
    queued_hand_over_.emitted();
  } catch (...) {
    if (stop.stop_requested()) {
      // The stop ended the parse, a measure or one of its requests: no
      // record rather than a wrong one.
      std::string why = stop_reason_.of_failure(stop);
      log("error", "crawlProbe - Error during fetching url, ", why);
      no_reply(url, std::move(why));
      return;
    }
    log("error", "crawlProbe - error during main thread, ", current_error_text());
    Q_EMIT updateresultsSignal(QString::fromStdString(url), ResultDict{}, TextList{},
                               QStringLiteral("err"));
    queued_hand_over_.emitted();
  }
}

}  // namespace audit
