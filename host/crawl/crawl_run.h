// One `siteaudit crawl`: the host's side of the crawl. It owns the
// crawl-control module, makes the workers and restarts those that end while
// addresses remain, queues each report's site links (crawl_policy.h) and
// writes each report as it arrives (crawl_output.h), then the "no reply"
// lines. Lives on the thread that runs the Qt event loop.
#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/value.h"
#include "crawlProbe/crawl_options.h"
#include "crawl_control/crawl_control.h"
#include "host/crawl/crawl_output.h"
#include "host/crawl/crawl_policy.h"
#include "host/kit/hand_over.h"
#include "host/kit/output.h"
#include "request/http_client.h"
#include "scraper/records.h"

class QEventLoop;

namespace audit {
class CrawlProbe;
}

namespace audit::host {

struct CrawlRunSettings {
  std::string start;  // the canonical start address, as the fetch sends it
  int threads = 1;
  int64_t max_pages = 0;        // 0: no limit
  CrawlOptionValues options{};  // by kCrawlOptionKeys
  bool csv = false;
  std::vector<std::string> proxies;
  double queue_timeout = 10;
  bool log = false;
  bool progress = false;  // keep a progress line on `err` (a terminal)
  // Every worker's requests obey them. The command sets them from
  // load_settings; the default, the configuration as it is when these are
  // made, keeps a caller that sets none on its name pins.
  HttpSettings http = settings_from_config();
  // A test's seam: runs on the host's thread before each report's line is
  // written.
  std::function<void()> before_line;
};

// A start address that answered with a redirect (is_redirect_status).
struct StartRedirect {
  int64_t status_code = 0;
  std::string location;  // as sent; "" when none
};

struct CrawlRunResult {
  CrawlTally tally;  // lines by status
  bool start_reported = false;
  std::string start_error;  // why the start got no reply, password masked
  std::optional<StartRedirect> start_redirect;
  bool interrupted = false;
  double seconds = 0;
  int64_t worker_starts = 0;  // runs of workers started, restarts included
  // No worker ran and none could start while addresses were left: the
  // crawl stopped.
  bool no_worker = false;
  std::string refusal;  // the system's reason for the last start it refused
  // An allocation failed on the host's thread: the crawl stopped.
  bool out_of_memory = false;
};

class CrawlRun;

// Hands one worker's finished() to its CrawlRun with the worker's index.
class FinishedRelay : public QObject {
  Q_OBJECT

 public:
  // A child of `run`.
  FinishedRelay(CrawlRun* run, size_t worker);

 public Q_SLOTS:
  void relay();

 private:
  CrawlRun* run_;
  size_t worker_;
};

class CrawlRun : public QObject {
  Q_OBJECT

 public:
  // Installs a new crawl-control module for the process and makes the
  // workers; their errors (a library that cannot load, bad settings) reach
  // the caller before anything is written. The first failed write of `out`
  // stops the crawl.
  CrawlRun(CrawlRunSettings settings, Output& out, std::FILE* err);
  ~CrawlRun() override;

  // Runs the crawl to its end in a local event loop.
  CrawlRunResult exec();

  // Any thread, at once, whatever the main thread is busy with: says on
  // standard error that the crawl is stopping and sets the shared stop
  // flag. No new page is taken, the requests under way end, and their pages
  // get "no reply" lines; the pages reported already are still written.
  // The first failed write of the output stops the crawl the same way,
  // without the message.
  void interrupt();

 private Q_SLOTS:
  void on_report(const QString& url, const audit::ResultDict& data,
                 const audit::TextList& internal_links, const QString& info);
  void on_tick();

 private:
  friend class FinishedRelay;
  // Stops the crawl; the workers tell `why` for the pages it cuts short
  // ("" for an interrupt). The first stop's reason stays.
  void stop(const std::string& why);
  // The shared stop flag is set (by a stop or an interrupt).
  bool stopping() const;
  void on_finished(size_t worker);
  void write(const CrawlLine& line);
  void clear_progress();
  // Tops the queue up from the frontier, a few addresses per worker.
  void feed_queue();
  void start_idle_workers();
  // False when the system refused its thread (a task limit): the worker
  // stays idle.
  bool start(size_t worker);
  // After a refused start: tells, once, how many workers could not start,
  // or stops the crawl when none runs.
  void on_refused();
  void write_no_reply_lines();
  // An allocation failed on the host's thread: stops the crawl, and the
  // page whose line was in hand gets one saying so.
  void on_out_of_memory();

  CrawlRunSettings settings_;
  Output& out_;
  std::FILE* err_;
  std::shared_ptr<crawl::CrawlControl> control_;
  Frontier frontier_;
  std::vector<std::unique_ptr<CrawlProbe>> workers_;
  // One per worker: its report waits on its thread until the host has
  // written its line before, so a worker never runs more than one line
  // ahead of the output, however slow its reader.
  std::vector<std::unique_ptr<HandOver>> lines_;
  std::unordered_map<const QObject*, size_t> index_of_;  // a worker's index
  std::vector<bool> active_;                             // started and its finished not yet handled
  std::vector<size_t> idle_;  // the workers not active, to start next from the back
  int running_ = 0;
  int64_t reported_ = 0;  // addresses reported
  // Reported, its line not yet written.
  std::optional<std::string> line_in_hand_;
  CrawlRunResult result_;
  double started_ = 0;
  std::atomic<bool> interrupted_{false};
  std::mutex stop_mx_;
  bool stop_told_ = false;  // guarded by stop_mx_: the workers have the stop's reason
  QEventLoop* loop_ = nullptr;
  int ticks_ = 0;
  bool progress_shown_ = false;
  bool refusal_told_ = false;
};

}  // namespace audit::host
