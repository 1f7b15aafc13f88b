// BulkProbe: the batch audit worker. The host gives it a list of addresses
// (and maybe proxies, a pause and the log switch), connects the four signals
// and starts the thread; run() audits the addresses one by one on that
// thread with the single-page audit and hands over an HTML report for each
// page it could fetch and parse.
// Thread rule: the setters and address_in_hand() may be called from any
// thread at any time; settings written during a run take effect at the next
// address (the proxies, the pause) or the next run (the list). Destroying a
// running worker aborts the process, as for every QThread, so wait() first.
#pragma once

#include <QString>
#include <QThread>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/export.h"
#include "common/text_pack.h"
#include "common/value.h"
#include "pageProbe/audit_pipeline.h"
#include "pageProbe/audit_state.h"
#include "pageProbe/worker_env.h"

namespace audit {

// Why an entry that a stop cut short has no report, unless the host says
// why it stops (set_stop_reason).
inline constexpr char kBatchInterrupted[] = "interrupted: the batch is stopping";

// The list entry a run has in hand: its position in the list (0-based) and
// its trimmed text. Position -1 before the run takes its first address.
struct AddressInHand {
  int position = -1;
  std::string url;
};

// Main thread of audit. The sections of the audit are the shared page
// audit's operations (pageProbe/audit_pipeline.h); this class adds the loop,
// the report and the state the batch worker declares.
class AUDIT_EXPORT BulkProbe : public QThread, public AuditState {
  Q_OBJECT
  Q_CLASSINFO("description", "Main thread of audit.")

 Q_SIGNALS:
  void jobdoneSignal();
  void updateresultsSignal(const QString& url, const QString& info);
  void generatepdfSignal(const QString& url, const QString& md5_hash, const QString& html_report);
  void urlerrorSignal();

 public:
  // Makes the worker's Analyser, Request and Scraper and switches its log
  // on; their constructors' errors reach the caller.
  explicit BulkProbe(QObject* parent = nullptr);
  // Tests pass a clock, pause and draw of their own.
  explicit BulkProbe(WorkerEnv env, QObject* parent = nullptr);
  // Every request of every audit obeys `settings` (the host's); the
  // constructors above take those of the configuration as it is now.
  BulkProbe(WorkerEnv env, HttpSettings settings, QObject* parent = nullptr);

  // Turns on/off debugging
  void set_logging(int x);
  // Writes "message, variable" at "error" or "info" level while LOGGING is 1.
  void log(std::string_view log_type, std::string_view message,
           const Value& variable = Value("")) const;
  // Function used only to set url for audit.
  void set_urls(const std::vector<std::string>& urls);
  // The same, the list shared rather than copied: a host's list may hold
  // millions of addresses.
  void set_urls(std::shared_ptr<const TextPack> urls);
  // Only true stops: every address not yet begun is skipped, and a pause
  // under way ends at once.
  void set_batch_stop(bool flag);
  // Why the host stops the run, told (log and note) for the entry the stop
  // cuts short; set before the flag. kBatchInterrupted until set.
  void set_stop_reason(std::string why);
  void set_proxies(const std::vector<std::string>& proxies);
  // Sets batch step timeout
  void set_delay(int delay);
  // Clear variables that can be used for next audit.
  void clear_vars();
  // True once run() has returned. Read after wait(): its acquire orders the
  // worker's last writes (its state released at the end of run) before the
  // reader's, an order the race checker cannot see through Qt's own wait.
  bool run_returned() const { return run_returned_.load(std::memory_order_acquire); }
  // Never lets an exception out: an escaping one would end the host process.
  void run() override;
  // Generates pdf report based on all results.
  void generate_pdf_report(const std::string& url, const std::string& md5_hash);

  std::vector<std::string> urls() const;
  std::vector<std::string> proxies() const;
  int delay() const;
  AddressInHand address_in_hand() const;

  // Why an address the run took has no report: its fetch got no reply (the
  // reason, password masked), its reply is no page, or its audit failed.
  // The signals carry no reason, so the run leaves a note before it emits
  // the address's signal (for a failed audit, before it takes the next).
  struct EntryNote {
    int position = 0;
    std::string error;
  };
  // The notes left since the last take, in list order; any thread.
  std::vector<EntryNote> take_notes();

  std::atomic<int> LOGGING{0};
  // Set: the entry in hand stops (its requests, parse, measures, report and
  // pause) and every entry not yet begun is skipped.
  StopSwitch batch_stop;

  // Declared state that nothing in the worker reads: hosts may, so each keeps
  // its declared value (output_folder "", report_done 0, whois the empty
  // record, rwindow the no-reply placeholder after clear_vars).
  std::string output_folder;
  int report_done = 0;
  OrderedMap<std::string> whois;
  std::optional<Reply> rwindow;  // no value until the first clear_vars

  std::optional<std::string> html_report;
  // The page reply's headers as "Name: value", in the order received.
  std::vector<std::string> response_headers_list;
  // The hint lists of the last audit; clear_vars keeps them.
  std::vector<std::string> basicseo_hints, analyse_hints, links_hints, stats_hints, usability_hints,
      tech_hints;

 private:
  std::atomic<bool> run_returned_{false};
  void batch_run();
  // The page audit on the parsed page, silent; returns the page hash.
  std::string audit(const AuditParams& params);
  // The report of the audit in hand, ended by `stop`.
  void report(const std::string& url, const std::string& md5_hash, const std::stop_token& stop);
  void note_in_hand(AddressInHand in_hand);
  void leave_note(int position, std::string error);

  const WorkerEnv env_;
  mutable std::mutex settings_mx_;
  // guarded by settings_mx_
  std::shared_ptr<const TextPack> urls_ = std::make_shared<TextPack>();
  std::vector<std::string> proxies_;  // guarded by settings_mx_
  int delay_ = 0;                     // guarded by settings_mx_
  AddressInHand in_hand_;             // guarded by settings_mx_
  std::vector<EntryNote> notes_;      // guarded by settings_mx_
  StopReason stop_reason_{kBatchInterrupted};
};

}  // namespace audit

// Module entry: sets up the settings, request, scraper, analyser and report
// libraries (the page-rank lookup needs no set-up) and registers the class
// under the name "BulkProbe*". Safe to call more than once; throws LoadError
// when a library is unusable.
extern "C" AUDIT_EXPORT void initbulkProbe();
