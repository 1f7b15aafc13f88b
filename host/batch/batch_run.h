// One `siteaudit batch` run: the host's side of its BulkProbe. It makes the
// worker, gives it the addresses and hands every event the worker emits to
// the host on the main thread, in emission order, with the list position it
// belongs to. The worker never runs more than one report ahead of the host:
// a report waits until the host has done with the one before (with --pdf
// the host is far slower than the worker), so memory stays one report deep
// whatever the list's length; its outcomes run at most a few hundred
// ahead.
#pragma once

#include <QString>
#include <condition_variable>
#include <cstddef>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/batch/batch.h"

namespace audit {
class BulkProbe;
}

namespace audit::host {

struct BatchRunSettings {
  // The list; the worker audits its addresses. Outlives the run.
  const batch::EntryList* list = nullptr;
  std::vector<std::string> proxies;
  int delay = 0;
  bool quiet = false;  // the worker writes no log line
};

// What a run tells the host: on the main thread, in the order the worker
// emitted it.
class BatchEvents {
 public:
  virtual ~BatchEvents() = default;
  virtual void on_report(size_t position, const std::string& url, const std::string& md5,
                         const QString& html, std::time_t audited_at) = 0;
  virtual void on_outcome(size_t position, batch::Outcome outcome) = 0;
  // Why the entry has no report; before its outcome, or for an audit that
  // failed before the next entry's first event.
  virtual void on_note(size_t position, const std::string& error) = 0;
  // The entry's report was dropped unwritten: the run was stopped while the
  // report waited for the host.
  virtual void on_abandoned(size_t position) = 0;
  // The worker ended; `last_taken` is the position of the last entry it
  // took in hand, none when it took none.
  virtual void on_finished(std::optional<size_t> last_taken) = 0;
};

// At most `depth` events in the host's hands at a time: the worker waits
// for the host instead of piling its events up on the main thread, where an
// interrupt would wait behind them all.
class ReportHandOver {
 public:
  explicit ReportHandOver(size_t depth = 1) : depth_(depth) {}
  // Waits until the host holds fewer than `depth`, then counts one more.
  // False, at once and uncounted, when the run is stopped while the host
  // holds `depth`.
  bool enter();
  // The host has done with one.
  void leave();
  void stop();

 private:
  const size_t depth_;
  std::mutex mx_;
  std::condition_variable changed_;
  size_t held_ = 0;       // guarded by mx_
  bool stopped_ = false;  // guarded by mx_
};

class BatchRun {
 public:
  // Makes the worker (its construction errors reach the caller) and
  // connects it; `host` outlives the run.
  BatchRun(const BatchRunSettings& settings, BatchEvents& host);
  // Stops the worker and waits for it: a running QThread must not be
  // destroyed.
  ~BatchRun();

  // Runs the batch to its end in a local event loop.
  void exec();
  // Any thread: the address in hand finishes (its report is dropped when
  // it would wait for the host), a pause ends, every later one is skipped.
  void stop();

 private:
  void connect_worker();
  // From the worker's thread: hands the outcome to the host, once it holds
  // few enough.
  void post_outcome(size_t at, batch::Outcome outcome);
  size_t position_in_hand() const;
  // Hands the worker's notes to the host, in order with its events.
  void pass_notes();

  const batch::EntryList& list_;
  BatchEvents& host_;
  ReportHandOver hand_over_;      // the reports
  ReportHandOver outcomes_{256};  // the outcomes, cheap to hold but not free to handle
  std::unique_ptr<BulkProbe> worker_;
};

}  // namespace audit::host
