// CrawlProbe: a site crawl worker. The host creates several, fills the
// crawl-control module (queue, stop flag, options), connects the signals and
// starts them; each run() takes addresses from the shared queue, fetches and
// measures each page as the options ask and reports it with
// updateresultsSignal, until the queue is empty, the shared flag is set or a
// take waits in vain for `timeout` seconds.
// Thread rule: the setters, done() and the exit reason may be called from any
// thread, also while the worker runs (a change takes effect at the worker's
// next read); the state (CrawlState) belongs to the worker's thread while it
// runs and may be read once it has finished. Destroying a running worker
// aborts the process, as for every QThread, so wait() first.
#pragma once

#include <QString>
#include <QThread>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/export.h"
#include "common/queued_hand_over.h"
#include "common/value.h"
#include "crawlProbe/crawl_state.h"
#include "pageProbe/metatypes.h"
#include "pageProbe/worker_env.h"

namespace audit {

// Why a page that a stop cut short got no reply, unless the host says why
// it stops (set_stop_reason).
inline constexpr char kCrawlInterrupted[] = "interrupted: the crawl is stopping";

class AUDIT_EXPORT CrawlProbe : public QThread, public CrawlState {
  Q_OBJECT

 Q_SIGNALS:
  // One per address taken whose fetch got a reply; `info` is "completed",
  // "parse error" or "err" (then `data` and `internal_links` are empty).
  void updateresultsSignal(const QString& url, const audit::ResultDict& data,
                           const audit::TextList& internal_links, const QString& info);
  // Declared for the host window; a redirect is reported like any page.
  void redirectdetectedSignal();

 public:
  // Marked after each updateresultsSignal; a queued slot marks its receipt.
  QueuedHandOver& queued_hand_over() { return queued_hand_over_; }
  // Makes the worker's Analyser, Request and Scraper; their constructors'
  // errors reach the caller.
  explicit CrawlProbe(QObject* parent = nullptr);
  // Tests pass a clock and a proxy draw of their own.
  explicit CrawlProbe(WorkerEnv env, QObject* parent = nullptr);
  // Every request of the crawl obeys `settings` (the host's); the
  // constructors above take those of the configuration as it is now.
  CrawlProbe(WorkerEnv env, const HttpSettings& settings, QObject* parent = nullptr);
  // The worker must not be running (wait() first).
  ~CrawlProbe() override;

  // Turns on/off debugging
  void set_logging(int x);
  // Writes "message, variable" at "error" or "info" level while LOGGING is 1.
  void log(std::string_view log_type, std::string_view message,
           const Value& variable = Value("")) const;
  // Function used only to set url for audit.
  void set_url(const std::string& url);
  void set_batch_stop(bool flag);
  // Why the host stops the crawl, told (log and "no reply") for the page a
  // stop cuts short; set before the flag. An interrupt until set.
  void set_stop_reason(std::string why);
  void set_proxies(std::vector<std::string> proxies);
  // Sets batch step timeout
  void set_timeout(double timeout);
  // Clear variables that can be used for next audit.
  void clear_vars();
  // Marks the worker done; returns 1.
  int done();
  // The crawl loop; never lets an exception out, since one escaping would
  // end the host process.
  void run() override;

  std::atomic<int> LOGGING{0};
  std::atomic<double> timeout{10};  // seconds each take may wait
  // Set: the page in hand stops and every address taken is dropped.
  StopSwitch batch_stop;
  std::atomic<int> done_{0};  // the integer that done() sets

  // The address set_url stored; none until then. Nothing in the crawl reads it.
  std::optional<std::string> url() const;
  // The proxy list the next page draws from; the per-page reset empties it.
  std::vector<std::string> proxies() const;

  // An address this worker took whose fetch got no reply, and why
  // (password masked): the signals carry no reason.
  struct NoReply {
    std::string url;
    std::string error;
  };
  // The fetches without reply since the last call, in the order they
  // failed; safe from any thread, complete once the run has finished.
  std::vector<NoReply> take_no_replies();

  // What the signal cannot carry of a page this worker reported: why it is
  // a "parse error" (parse_error_reason), and where a redirect
  // (is_redirect_status) sends.
  struct PageNote {
    std::string url;
    std::string error;  // why the page is a "parse error", or "err" for want of memory; else ""
    int64_t status_code = 0;
    std::string location;  // the reply's Location, as sent; "" when none
  };
  // The note of a page reported with `url`, removed; none when it left
  // none (a page measured whole that is no redirect). Safe from any thread;
  // a note is left before its report is emitted, so a slot receiving the
  // report finds it.
  std::optional<PageNote> take_page_note(std::string_view url);

  // Why the last run ended, for a host that wants to say so.
  enum class ExitReason { kNotRun, kQueueEmpty, kStopFlag, kTakeTimeout, kError };
  ExitReason last_exit_reason() const { return exit_reason_.load(std::memory_order_acquire); }

 private:
  ExitReason crawl();
  // Fetches the page into `req` (none when it got no reply of its own).
  void fetch(const std::string& url, const std::stop_token& stop);
  // Parses and measures the page in `req` and reports it; a page whose
  // parse, measures or requests were ended by `stop` is left without reply
  // instead.
  void report(const std::string& url, const std::stop_token& stop);
  void no_reply(const std::string& url, std::string why);

  const WorkerEnv env_;
  mutable std::mutex settings_mx_;
  std::optional<std::string> url_;    // guarded by settings_mx_
  std::vector<std::string> proxies_;  // guarded by settings_mx_
  std::vector<NoReply> no_replies_;   // guarded by settings_mx_
  std::vector<PageNote> page_notes_;  // guarded by settings_mx_
  StopReason stop_reason_{kCrawlInterrupted};
  std::atomic<ExitReason> exit_reason_{ExitReason::kNotRun};
  QueuedHandOver queued_hand_over_;
};

}  // namespace audit

// Module entry: sets up the settings, request, scraper, analyser and report
// libraries, checks that the host installed the crawl-control module, and
// registers the signal types. Throws LoadError when one is unusable; safe to
// call more than once.
extern "C" AUDIT_EXPORT void initcrawlProbe();
