// PageProbe: the single-page audit worker. The host sets the address (and
// maybe the log switch), connects the thirteen signals and starts the
// thread; run() audits the page on that thread and reports only through the
// signals, which reach the host by queued delivery. The attributes of the
// audit (AuditState) stay readable on the worker after the thread finished.
// Thread rule: the setters may be called from any thread (a call during a run
// takes effect at the next run); destroying a running worker aborts the
// process, as for every QThread, so wait() first.
#pragma once

#include <QString>
#include <QThread>
#include <atomic>
#include <mutex>
#include <string>
#include <string_view>

#include "common/export.h"
#include "common/queued_hand_over.h"
#include "common/value.h"
#include "pageProbe/audit_pipeline.h"
#include "pageProbe/audit_state.h"
#include "pageProbe/metatypes.h"
#include "pageProbe/worker_env.h"

namespace audit {

// What the fetch of the last run found, for a host that must say why an
// audit ended: the signals carry no reason, status or redirect target.
struct FetchOutcome {
  std::optional<int64_t> status_code;  // none until a reply arrived
  std::string error;                   // why the fetch got no reply, password masked
  std::string location;                // the reply's Location header, as sent
  // Why a page with a reply was not audited: the media type of a reply that
  // is not HTML (nothing parsed), or a body that holds no HTML element, or
  // the parse's refusal naming the limit the page passed.
  std::string not_html_type;
  bool no_html = false;
  std::string parse_refusal;
  // An allocation failed in the fetch, the parse or the measures: the
  // audit failed, whatever it had emitted.
  bool out_of_memory = false;
};

// Main thread of audit.
class AUDIT_EXPORT PageProbe : public QThread, public AuditState {
  Q_OBJECT
  Q_CLASSINFO("description", "Main thread of audit.")

 Q_SIGNALS:
  void ubasicseoSignal(const audit::ResultDict& items_basicseo);
  void uanalyseSignal(const audit::ResultDict& items_analyse);
  void ulinksSignal(const audit::ResultDict& items_links);
  void ustatsSignal(const audit::ResultDict& items_stats);
  void uusabilitySignal(const audit::ResultDict& items_usability);
  void utechSignal(const audit::ResultDict& items_tech, const audit::HeaderMap& response_headers);
  void uhintsSignal(const audit::TextList& basicseo_hints, const audit::TextList& analyse_hints,
                    const audit::TextList& links_hints, const audit::TextList& stats_hints,
                    const audit::TextList& usability_hints, const audit::TextList& tech_hints);
  void uanalysevarsSignal(const audit::TextList& main_keywords, const audit::Bolds& bolds,
                          const audit::TextList& headers_list, const audit::Images& images);
  void ulinksvarsSignal(const audit::TextList& external_links,
                        const audit::TextList& internal_links,
                        const audit::TextList& nofollow_links,
                        const audit::TextList& unfriendly_urls, const audit::TextList& links_dupes);
  void uusabilitysvarsSignal(const audit::TextList& all_images,
                             const audit::TextList& all_multimedia,
                             const audit::TextList& all_docs);
  void updatestatusbarSignal(const QString& text);
  void redirectdetectedSignal();
  void urlerrorSignal();

 public:
  // Marked after each emit; a queued slot marks its receipt.
  QueuedHandOver& queued_hand_over() { return queued_hand_over_; }
  // Makes the worker's Analyser, Request and Scraper; their constructors'
  // errors (missing or empty USERAGENTS, say) reach the caller.
  explicit PageProbe(QObject* parent = nullptr);
  // Tests pass a clock of their own.
  explicit PageProbe(WorkerEnv env, QObject* parent = nullptr);
  // Every request of the audit obeys `settings` (the host's); the
  // constructors above take those of the configuration as it is now.
  PageProbe(WorkerEnv env, HttpSettings settings, QObject* parent = nullptr);

  // Turns on/off debugging
  void set_logging(int x);
  // Writes "message, variable" at "error" or "info" level while LOGGING is 1.
  void log(std::string_view log_type, std::string_view message,
           const Value& variable = Value("")) const;
  // Function used only to set url for audit.
  void set_url(const std::string& url);
  // Clear variables that can be used for next audit.
  void clear_vars();

  std::atomic<int> LOGGING{0};
  // The address as set_url received it.
  std::string url() const;
  // Safe from any thread; complete once the run has finished.
  FetchOutcome fetch_outcome() const;

 protected:
  // Never lets an exception out: an escaping one would end the host process.
  void run() override;

 private:
  class Hooks;
  void audit_run();

  void note_fetch(FetchOutcome outcome);
  // Sets fetch_outcome_.out_of_memory; allocates nothing.
  void note_out_of_memory();

  const WorkerEnv env_;
  mutable std::mutex url_mutex_;
  std::string url_;             // guarded by url_mutex_
  FetchOutcome fetch_outcome_;  // guarded by url_mutex_
  QueuedHandOver queued_hand_over_;
};

}  // namespace audit

// Module entry: sets up the request, scraper, analyser and report libraries
// and registers the signal types. Throws LoadError when one is unusable.
extern "C" AUDIT_EXPORT void initpageProbe();
