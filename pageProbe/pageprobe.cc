/*
 * Runs one page audit on the worker thread and reports it only through signals. audit_run reads
 * the address once, fetches it and records a FetchOutcome under the mutex. It then stops on a
 * failed fetch, a redirect or a page that is not HTML; otherwise it loads the page and lets
 * audit_page fill the state, with Hooks emitting the status text and each section's dictionary as
 * that section is done. Hints and the link, keyword and media lists are emitted last, and each
 * emit is followed by a mark on the queued hand-over.
 */
#include "pageProbe/pageprobe.h"

#include <new>

#include "common/guard.h"
#include "common/log.h"
#include "pageProbe/timed_fetch.h"
#include "pageProbe/worker_log.h"

namespace audit {

// Announces each section: status text before, log line and signal after.
class PageProbe::Hooks : public AuditHooks {
 public:
  explicit Hooks(PageProbe& probe) : probe_(probe) {}

  void status(const char* text) override {
    Q_EMIT probe_.updatestatusbarSignal(QString::fromUtf8(text));
    probe_.queued_hand_over_.emitted();
  }

  void section_done(Section section, const AuditState& s) override {
    static const char* const kMessages[] = {
        "pageProbe - updating basic SEO", "pageProbe - updating analyse",
        "pageProbe - updating links",     "pageProbe - updating stats",
        "pageProbe - updating usability", "pageProbe - updating tech stuff"};
    // Five entries: kTech, the last section, has no slot here because its signal also carries the
    // response headers and is sent by the branch below.
    static void (PageProbe::*const kSignals[])(const ResultDict&) = {
        &PageProbe::ubasicseoSignal, &PageProbe::uanalyseSignal, &PageProbe::ulinksSignal,
        &PageProbe::ustatsSignal, &PageProbe::uusabilitySignal};
    const auto i = static_cast<size_t>(section);
    // Logged with the value true, which the log writes as True.
    probe_.log("info", kMessages[i], true);
    if (section == Section::kTech) {
      Q_EMIT probe_.utechSignal(s.items_tech, s.response_headers);
      probe_.queued_hand_over_.emitted();
    } else {
      Q_EMIT(probe_.*kSignals[i])(s.items_of(section));
      probe_.queued_hand_over_.emitted();
    }
  }

 private:
  PageProbe& probe_;
};

PageProbe::PageProbe(QObject* parent) : PageProbe(real_worker_env(), parent) {}

PageProbe::PageProbe(WorkerEnv env, QObject* parent)
    : PageProbe(std::move(env), settings_from_config(), parent) {}

PageProbe::PageProbe(WorkerEnv env, HttpSettings settings, QObject* parent)
    : QThread(parent), AuditState(std::move(settings)), env_(std::move(env)) {}

void PageProbe::set_logging(int x) {
  // Only warned about; the switch is still changed.
  if (isRunning()) qWarning("pageProbe: set_logging during an audit");
  worker_set_logging(LOGGING, x);
}

void PageProbe::log(std::string_view log_type, std::string_view message,
                    const Value& variable) const {
  worker_log(LOGGING, log_type, message, variable);
}

void PageProbe::set_url(const std::string& url) {
  if (isRunning()) qWarning("pageProbe: set_url during an audit");
  // The mutex guards url_ and fetch_outcome_, which host threads read and set while the run is
  // going.
  std::lock_guard<std::mutex> lock(url_mutex_);
  url_ = url;
}

std::string PageProbe::url() const {
  std::lock_guard<std::mutex> lock(url_mutex_);
  return url_;
}

FetchOutcome PageProbe::fetch_outcome() const {
  std::lock_guard<std::mutex> lock(url_mutex_);
  return fetch_outcome_;
}

void PageProbe::note_fetch(FetchOutcome outcome) {
  std::lock_guard<std::mutex> lock(url_mutex_);
  fetch_outcome_ = std::move(outcome);
}

void PageProbe::note_out_of_memory() {
  // Called from the bad_alloc handlers, so it flips one flag in place instead of building a new
  // outcome.
  std::lock_guard<std::mutex> lock(url_mutex_);
  fetch_outcome_.out_of_memory = true;
}

void PageProbe::clear_vars() { reset(); }

void PageProbe::run() {
  // Only a failure inside a handler gets out of audit_run (its own line or
  // signal failed).
  run_worker(LOGGING, "pageProbe - error during main thread, ", analyser, [this] { audit_run(); });
}

void PageProbe::audit_run() {
  // The address of this run, taken once: a set_url during the run waits
  // for the next one.
  AuditParams params;
  params.url = url();
  // Clears the previous run's outcome before this fetch.
  note_fetch({});
  try {
    Q_EMIT updatestatusbarSignal(QStringLiteral("Fetching url"));
    queued_hand_over_.emitted();
    fetch_step(*this, params.url, std::nullopt, env_, {});
    FetchOutcome outcome;
    // Only status and Location are kept from a reply; the error string stays empty.
    outcome.status_code = req->status_code();
    if (const std::string* location = req->headers().find("Location")) outcome.location = *location;
    note_fetch(std::move(outcome));
    log("info", "pageProbe - fetching url", req->status_code());
  } catch (const std::bad_alloc&) {
    // No reply is missing: the audit failed.
    req.reset();
    // Unlike other fetch failures, running out of memory emits no urlerrorSignal.
    note_out_of_memory();
    log("error", "pageProbe - Error during fetching url, ", kOutOfMemory);
  } catch (...) {
    const std::string why = current_error_text();
    FetchOutcome outcome;
    outcome.error = why;
    note_fetch(std::move(outcome));
    log("error", "pageProbe - Error during fetching url, ", why);
    Q_EMIT urlerrorSignal();
    queued_hand_over_.emitted();
    // Without a reply, the check after this block ends the run.
    req.reset();
  }
  if (!req) return;

  try {
    const int64_t status = req->status_code();
    // Per the tests, 301, 302, 303, 307 and 308 stop here; 300, 404 and 500 go on to a full audit.
    if (is_redirect_status(status)) {
      Q_EMIT redirectdetectedSignal();
      queued_hand_over_.emitted();
      return;
    }
    // Only what a browser shows as HTML is audited; the outcome says why
    // a page was not (an empty type: the body holds no element).
    const auto not_audited = [this](const std::string& type) {
      // Starts from the stored outcome so the status and Location noted after the fetch are kept.
      FetchOutcome outcome = fetch_outcome();
      outcome.not_html_type = type;
      outcome.no_html = type.empty();
      if (outcome.no_html) outcome.parse_refusal = scraper->parse_refusal;
      log("error", "pageProbe - no HTML page to audit, ",
          outcome.no_html ? outcome.parse_refusal : type);
      note_fetch(std::move(outcome));
    };
    if (auto type = non_html_type(*req)) return not_audited(*type);
    Hooks hooks(*this);
    Q_EMIT updatestatusbarSignal(QStringLiteral("Analyzing"));
    queued_hand_over_.emitted();
    // Any result other than 1 counts as a body with no HTML element, reported with the scraper's
    // refusal.
    if (load_page(*this, params) != 1) return not_audited("");
    // Each section's status and signal are emitted from inside this call through hooks.
    const HintLists hints = audit_page(*this, params, hooks);
    Q_EMIT updatestatusbarSignal(QStringLiteral("Generating Hints"));
    queued_hand_over_.emitted();
    log("info", "pageProbe - updating hints", true);
    Q_EMIT uhintsSignal(hints.basicseo, hints.analyse, hints.links, hints.stats, hints.usability,
                        hints.tech);
    queued_hand_over_.emitted();
    Q_EMIT uanalysevarsSignal(main_keywords, bolds, headers_list, images);
    queued_hand_over_.emitted();
    Q_EMIT ulinksvarsSignal(external_links, internal_links, nofollow_links, unfriendly_urls,
                            links_dupes);
    queued_hand_over_.emitted();
    Q_EMIT uusabilitysvarsSignal(all_images, all_multimedia, all_docs);
    queued_hand_over_.emitted();
    Q_EMIT updatestatusbarSignal(QStringLiteral("DONE !!!"));
    queued_hand_over_.emitted();
    log("info", "pageProbe - DONE", true);
  } catch (const std::bad_alloc&) {
    // Reached only after the fetch succeeded, so the status and Location already noted stay beside
    // the flag.
    note_out_of_memory();
    log("error", "pageProbe - error during main thread, ", kOutOfMemory);
  } catch (...) {
    log("error", "pageProbe - error during main thread, ", current_error_text());
  }
}

}  // namespace audit
