// One `siteaudit batch` run: the host's side of its BulkProbe. It makes the
// worker, gives it the addresses and hands every event the worker emits to
// the host on the main thread, in emission order, with the list position it
// belongs to. The worker never runs more than one report or outcome ahead
// of the host: each waits until the host has done with the one before (with
// --pdf the host is far slower than the worker), so memory stays one report
// deep whatever the list's length, and a stop finds at most one line in
// hand.
#pragma once

#include <QString>
#include <cstddef>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "host/batch/batch.h"
#include "host/kit/hand_over.h"
#include "request/http_client.h"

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
  // The worker's requests obey them. The command sets them from
  // load_settings; the default, the configuration as it is when these are
  // made, keeps a caller that sets none on its name pins.
  HttpSettings http = settings_from_config();
  // The host's stop (an interrupt, a failed write): stops the run as stop()
  // does, at once when it came before the run.
  std::stop_token stop = {};
  // Why the host stopped, read as its stop comes, for the entry the stop
  // cuts short; none: an interrupt.
  std::function<std::string()> stop_reason;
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
  // An allocation failed as the host took an event: it stops the run (its
  // stop, why being "out of memory"); the events left still come.
  virtual void on_out_of_memory() = 0;
};

class BatchRun {
 public:
  // Makes the worker (its construction errors reach the caller) and
  // connects it; `host` outlives the run.
  BatchRun(const BatchRunSettings& settings, BatchEvents& host);
  // Stops the worker and waits for it: a running QThread must not be
  // destroyed.
  ~BatchRun();

  // Runs the batch to its end in a local event loop. Why the system refused
  // the worker's thread when it could not start (no event comes then).
  std::optional<std::string> exec();
  // Any thread: the address in hand finishes (its report is dropped when
  // it would wait for the host), a pause ends, every later one is skipped.
  void stop();
  // After exec(), for a stopped run that ends the process: the worker and
  // all its last audit holds (a large page's tree and lists, seconds to
  // free) are left to the process's end, which takes them back at once.
  void leave_worker_to_process_end();

 private:
  void connect_worker();
  // Stops the worker and waits for its end.
  void end_worker();
  // From the worker's thread: hands the outcome to the host, once it holds
  // few enough.
  void post_outcome(size_t at, batch::Outcome outcome);
  size_t position_in_hand() const;
  // Hands the worker's notes to the host, in order with its events.
  void pass_notes();
  // After the worker's end: the notes of an audit that failed last, and the
  // end.
  void pass_end();

  struct StopRun {
    BatchRun* run;
    std::function<std::string()> reason;
    void operator()() const noexcept;
  };

  const batch::EntryList& list_;
  BatchEvents& host_;
  // Stopped by stop(): ends the hand-overs' waits. The worker's own stop
  // (set_batch_stop) ends its work in hand.
  std::stop_source stop_;
  HandOver hand_over_;  // the reports
  HandOver outcomes_;   // the outcomes
  std::unique_ptr<BulkProbe> worker_;
  // Last: gone before the worker, so the host's stop never reaches a
  // worker being destroyed.
  std::optional<std::stop_callback<StopRun>> follow_host_;
};

}  // namespace audit::host
