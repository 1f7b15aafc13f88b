#include "host/crawl/crawl_run.h"

#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <new>
#include <thread>
#include <unordered_set>
#include <utility>

#include "common/guard.h"
#include "common/url_split.h"
#include "crawlProbe/crawl_options.h"
#include "crawlProbe/crawlprobe.h"
#include "host/kit/address.h"
#include "host/kit/messages.h"
#include "host/kit/thread_start.h"
#include "pageProbe/audit_pipeline.h"

namespace audit::host {
namespace {

double now_seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

constexpr int kTickMs = 50;
constexpr int kTicksPerProgress = 4;
// Addresses the queue holds ahead per worker: the rest wait in the
// frontier, which holds each in a few bytes more than its text.
constexpr size_t kQueuedPerWorker = 4;
// With no worker running, how often and how far apart a refused start is
// tried again.
constexpr int kStartTries = 100;
constexpr std::chrono::milliseconds kStartPause{10};

}  // namespace

CrawlRun::CrawlRun(CrawlRunSettings settings, Output& out, std::FILE* err)
    : settings_(std::move(settings)),
      out_(out),
      err_(err),
      control_(crawl::make_local_crawl_control()),
      frontier_(settings_.start, settings_.max_pages) {
  for (size_t i = 0; i < kCrawlOptionKeys.size(); ++i) {
    control_->options().set(kCrawlOptionKeys[i], settings_.options[i]);
  }
  global_vars::install(control_);
  // Pages fetched after a failed write could not be written anywhere.
  out_.stop_with([this] { stop("stopped by a failed write: " + out_.error()); });
  initcrawlProbe();
  for (int i = 0; i < settings_.threads; ++i) {
    auto worker = std::make_unique<CrawlProbe>(real_worker_env(), settings_.http);
    worker->set_timeout(settings_.queue_timeout);
    worker->set_proxies(settings_.proxies);
    if (settings_.log) worker->set_logging(1);
    lines_.push_back(std::make_unique<HandOver>());
    index_of_.emplace(worker.get(), workers_.size());
    // First, on the worker's thread as it emits: it waits for its line
    // before to be written (or the stop); then the report goes to the
    // host's thread.
    connect(
        worker.get(), &CrawlProbe::updateresultsSignal, worker.get(),
        [this, index = workers_.size()] {
          (void)lines_[index]->enter(control_->stop_flag().stop_token());
        },
        Qt::DirectConnection);
    connect(worker.get(), &CrawlProbe::updateresultsSignal, this, &CrawlRun::on_report,
            Qt::QueuedConnection);
    // By name: Qt then works out the queued call's argument types here, at
    // connect time, rather than on the worker's thread as it ends, where
    // ThreadSanitizer cannot see what orders it before the destruction. The
    // relay knows the worker's index: finding the sender among a thousand
    // workers would cost each finished worker a walk over them all.
    auto* relay = new FinishedRelay(this, workers_.size());
    connect(worker.get(), SIGNAL(finished()), relay, SLOT(relay()), Qt::QueuedConnection);
    workers_.push_back(std::move(worker));
  }
  active_.assign(workers_.size(), false);
  // Popped from the back: the first workers start first.
  for (size_t i = workers_.size(); i-- > 0;) idle_.push_back(i);
}

CrawlRun::~CrawlRun() {
  out_.stop_with(nullptr);
  // A worker still running would abort the process when destroyed.
  control_->stop_flag().store(1);
  control_->queue().close();
  for (auto& worker : workers_) worker->wait();
  global_vars::install(nullptr);
}

CrawlRunResult CrawlRun::exec() {
  started_ = now_seconds();
  // A failed header stops the crawl: the workers find the stop flag before
  // their first page.
  if (settings_.csv) out_.write(csv_header());
  feed_queue();
  QTimer tick;
  connect(&tick, &QTimer::timeout, this, &CrawlRun::on_tick);
  tick.start(kTickMs);
  start_idle_workers();
  QEventLoop loop;
  loop_ = &loop;
  // A report the host cannot keep for want of memory stops the crawl; the
  // workers' last events still come, up to the last one's end.
  while (running_ > 0) {
    try {
      loop.exec();
    } catch (const std::bad_alloc&) {
      on_out_of_memory();
    }
  }
  loop_ = nullptr;
  tick.stop();
  write_no_reply_lines();
  clear_progress();
  result_.interrupted = interrupted_.load();
  result_.seconds = now_seconds() - started_;
  return result_;
}

void CrawlRun::interrupt() {
  if (interrupted_.exchange(true)) return;
  say("interrupted: the crawl is stopping; the pages reported are still written");
  stop("");
}

void CrawlRun::stop(const std::string& why) {
  {
    // Before the flag: a worker the stop cuts short reads its reason.
    std::lock_guard<std::mutex> lock(stop_mx_);
    if (!std::exchange(stop_told_, true) && !why.empty()) {
      for (auto& worker : workers_) worker->set_stop_reason(why);
    }
  }
  // The flag and the queue are safe from any thread.
  control_->stop_flag().store(1);
  // Workers waiting for an address end now; those with a page in hand end
  // its requests and report it, or leave it without reply.
  control_->queue().close();
}

void CrawlRun::on_out_of_memory() {
  result_.out_of_memory = true;
  stop(kOutOfMemory);
  if (!line_in_hand_) return;
  const std::string address = std::move(*line_in_hand_);
  line_in_hand_.reset();
  write({masked_address(address), "err", {}, {}, std::string(kOutOfMemory)});
}

bool CrawlRun::stopping() const { return control_->stop_flag().load() != 0; }

bool CrawlRun::start(size_t worker) {
  // Refused, its finished() would never come: it is not counted as running.
  if (auto refused = start_thread(*workers_[worker])) {
    result_.refusal = std::move(*refused);
    return false;
  }
  active_[worker] = true;
  ++running_;
  ++result_.worker_starts;
  return true;
}

void CrawlRun::on_refused() {
  // A worker that has just ended holds its thread a moment past its
  // finished(): with none running, the start is tried again for a while
  // before the crawl gives up.
  for (int tries = 0; running_ == 0 && tries < kStartTries && !stopping(); ++tries) {
    std::this_thread::sleep_for(kStartPause);
    if (start(idle_.back())) idle_.pop_back();
  }
  clear_progress();
  if (running_ == 0) {
    // Nothing would take the addresses left.
    result_.no_worker = true;
    stop("not fetched: no worker could start (" + result_.refusal + ")");
    return;
  }
  if (std::exchange(refusal_told_, true)) return;
  say(std::to_string(idle_.size()) + " of " + std::to_string(workers_.size()) +
      " workers could not start (" + result_.refusal + "); the crawl goes on with " +
      std::to_string(running_));
}

void CrawlRun::feed_queue() {
  if (stopping()) return;
  crawl::AddressQueue& queue = control_->queue();
  const size_t ahead = kQueuedPerWorker * workers_.size();
  while (queue.size() < ahead) {
    const std::optional<std::string_view> next = frontier_.hand_out();
    if (!next) break;
    queue.put(std::string(*next));
  }
}

void CrawlRun::start_idle_workers() {
  // One worker per address that no waiting worker will take: a worker
  // started on an empty queue ends at once, and starting a thread costs
  // more than a page's link handling.
  const crawl::AddressQueue& queue = control_->queue();
  const size_t queued = queue.size();
  const size_t waiting = queue.waiting();
  for (size_t wanted = queued > waiting ? queued - waiting : 0; wanted > 0 && !idle_.empty();
       --wanted) {
    const size_t worker = idle_.back();
    idle_.pop_back();
    // Refused, the next would most likely be too: the rest wait for the
    // next round, when some thread may have ended.
    if (!start(worker)) {
      idle_.push_back(worker);
      return on_refused();
    }
  }
}

void CrawlRun::on_report(const QString& url, const ResultDict& data, const TextList& internal_links,
                         const QString& info) {
  // The report's sender names the worker.
  const size_t index = index_of_.at(sender());
  workers_[index]->queued_hand_over().received();
  // However the line fares, the worker may hand over its next one.
  struct Leave {
    HandOver& lines;
    ~Leave() { lines.leave(); }
  } leave{*lines_[index]};
  const std::string address = url.toStdString();
  if (frontier_.mark_reported(address)) ++reported_;
  line_in_hand_ = address;
  // Why a page is a "parse error", and where the start redirects: the
  // signal carries neither.
  std::optional<CrawlProbe::PageNote> note = workers_[index]->take_page_note(address);
  if (address == settings_.start) {
    result_.start_reported = true;
    if (note && is_redirect_status(note->status_code)) {
      result_.start_redirect = StartRedirect{note->status_code, note->location};
    }
  }
  // The links as they came: they are requoted and masked as the line is
  // written.
  CrawlLine line{masked_address(address), info.toStdString(), data, internal_links};
  if (note && !note->error.empty()) line.error = std::move(note->error);
  if (settings_.before_line) settings_.before_line();
  write(line);
  line_in_hand_.reset();
  if (line.status != "completed" || stopping()) return;
  for (const auto& link : internal_links) frontier_.offer(link);
  feed_queue();
  start_idle_workers();
}

FinishedRelay::FinishedRelay(CrawlRun* run, size_t worker)
    : QObject(run), run_(run), worker_(worker) {}

void FinishedRelay::relay() { run_->on_finished(worker_); }

void CrawlRun::on_finished(size_t worker) {
  if (!active_[worker]) return;
  // Reading how the run ended orders all it did before what comes next
  // here (a restart on another thread, the destruction).
  (void)workers_[worker]->last_exit_reason();
  active_[worker] = false;
  --running_;
  idle_.push_back(worker);
  // It ended on an empty queue or a take that waited in vain, while
  // other pages may have queued more since.
  feed_queue();
  if (!stopping()) start_idle_workers();
  if (running_ == 0 && loop_ != nullptr) loop_->quit();
}

void CrawlRun::on_tick() {
  crawl::AddressQueue& queue = control_->queue();
  // A page that got no reply sends no report, so none fed the queue.
  feed_queue();
  // Every running worker waits for an address and no page is in hand, so
  // none can come: end the waits instead of sitting out their time limits.
  if (!stopping() && running_ > 0 && queue.empty() &&
      queue.waiting() == static_cast<size_t>(running_)) {
    queue.close();
  }
  if (settings_.progress && ++ticks_ % kTicksPerProgress == 0) {
    const size_t waiting = queue.size() + frontier_.size() - frontier_.handed_out();
    const std::string text = progress_text(static_cast<int64_t>(reported_),
                                           static_cast<int64_t>(waiting), now_seconds() - started_);
    std::fprintf(err_, "\r%s\x1b[K", text.c_str());
    std::fflush(err_);
    progress_shown_ = true;
  }
}

void CrawlRun::clear_progress() {
  if (!progress_shown_) return;
  std::fputs("\r\x1b[K", err_);
  std::fflush(err_);
  progress_shown_ = false;
}

void CrawlRun::write(const CrawlLine& line) {
  if (out_.failed()) return;
  const std::string text = settings_.csv ? csv_row(line) : jsonl_line(line);
  // A line on the same terminal starts on a clean line.
  clear_progress();
  // One write per line, flushed: an interrupt leaves whole lines only.
  if (out_.write(text)) ++result_.tally[line.status];
}

void CrawlRun::write_no_reply_lines() {
  // Addresses no worker took (an interrupted crawl) are not "no reply":
  // those in the queue and those the frontier never handed out.
  std::unordered_set<std::string> untaken;
  while (auto address = control_->queue().get(false, 0)) untaken.insert(std::move(*address));
  std::unordered_map<std::string, std::string> reasons;
  for (auto& worker : workers_) {
    for (auto& failed : worker->take_no_replies()) {
      reasons.insert_or_assign(std::move(failed.url), std::move(failed.error));
    }
  }
  for (size_t i = 0; i < frontier_.handed_out(); ++i) {
    const std::string address(frontier_.address(i));
    if (frontier_.reported(i) || untaken.count(address)) continue;
    auto it = reasons.find(address);
    // Without a reason the address was taken but never fetched: its worker
    // ended on a failure outside the page handlers.
    std::string why = it == reasons.end() ? "not fetched: its worker stopped first"
                                          : hide_userinfo(it->second, password_userinfo(address));
    if (address == settings_.start) result_.start_error = why;
    write({masked_address(address), "no reply", {}, {}, std::move(why)});
  }
}

}  // namespace audit::host
