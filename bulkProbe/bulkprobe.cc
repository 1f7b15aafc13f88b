#include "bulkProbe/bulkprobe.h"

#include <stdexcept>
#include <utility>

#include "common/guard.h"
#include "common/labels.h"
#include "common/log.h"
#include "common/stop.h"
#include "common/text.h"
#include "pageProbe/audit_pipeline.h"
#include "pageProbe/report_assembly.h"
#include "pageProbe/timed_fetch.h"
#include "pageProbe/worker_log.h"

namespace audit {

BulkProbe::BulkProbe(QObject* parent) : BulkProbe(real_worker_env(), parent) {}

BulkProbe::BulkProbe(WorkerEnv env, QObject* parent)
    : BulkProbe(std::move(env), settings_from_config(), parent) {}

BulkProbe::BulkProbe(WorkerEnv env, HttpSettings settings, QObject* parent)
    : QThread(parent), AuditState(std::move(settings)), env_(std::move(env)) {
  // A new worker logs from the start.
  set_logging(1);
}

void BulkProbe::set_logging(int x) { worker_set_logging(LOGGING, x); }

void BulkProbe::log(std::string_view log_type, std::string_view message,
                    const Value& variable) const {
  worker_log(LOGGING, log_type, message, variable);
}

void BulkProbe::set_urls(const std::vector<std::string>& urls) {
  set_urls(std::make_shared<const TextPack>(urls));
}

void BulkProbe::set_urls(std::shared_ptr<const TextPack> urls) {
  std::lock_guard<std::mutex> lock(settings_mx_);
  urls_ = std::move(urls);
}

void BulkProbe::set_batch_stop(bool flag) { batch_stop.store(flag); }

void BulkProbe::set_stop_reason(std::string why) { stop_reason_.set(std::move(why)); }

void BulkProbe::set_proxies(const std::vector<std::string>& proxies) {
  std::lock_guard<std::mutex> lock(settings_mx_);
  proxies_ = proxies;
}

void BulkProbe::set_delay(int delay) {
  std::lock_guard<std::mutex> lock(settings_mx_);
  delay_ = delay;
}

std::vector<std::string> BulkProbe::urls() const {
  std::lock_guard<std::mutex> lock(settings_mx_);
  std::vector<std::string> urls;
  for (size_t i = 0; i < urls_->size(); ++i) urls.emplace_back((*urls_)[i]);
  return urls;
}

std::vector<std::string> BulkProbe::proxies() const {
  std::lock_guard<std::mutex> lock(settings_mx_);
  return proxies_;
}

int BulkProbe::delay() const {
  std::lock_guard<std::mutex> lock(settings_mx_);
  return delay_;
}

AddressInHand BulkProbe::address_in_hand() const {
  std::lock_guard<std::mutex> lock(settings_mx_);
  return in_hand_;
}

void BulkProbe::note_in_hand(AddressInHand in_hand) {
  std::lock_guard<std::mutex> lock(settings_mx_);
  in_hand_ = std::move(in_hand);
}

void BulkProbe::leave_note(int position, std::string error) {
  std::lock_guard<std::mutex> lock(settings_mx_);
  notes_.push_back({position, std::move(error)});
}

std::vector<BulkProbe::EntryNote> BulkProbe::take_notes() {
  std::lock_guard<std::mutex> lock(settings_mx_);
  return std::exchange(notes_, {});
}

void BulkProbe::clear_vars() {
  // The services first (AuditState::reset): when one cannot be made, the
  // error reaches the loop with this state untouched.
  reset();
  report_done = 0;
  response_headers_list = {};
  rwindow = Reply();
  html_report = "";
}

void BulkProbe::run() {
  // Only a failure outside the two handled blocks gets out of batch_run (a
  // log line or an emit failed).
  run_worker(LOGGING, "bulkProbe - error during main thread, ", analyser, [this] { batch_run(); });
  run_returned_.store(true, std::memory_order_release);
}

void BulkProbe::batch_run() {
  // The list as it is now: a set_urls during the run waits for the next.
  const std::shared_ptr<const TextPack> list = [this] {
    std::lock_guard<std::mutex> lock(settings_mx_);
    return urls_;
  }();
  const size_t items_number = list->size();
  size_t items_done = 0;
  note_in_hand({});
  bool skipping = false;
  for (size_t position = 0; position < items_number; ++position) {
    // The entry's stop: its token goes to every step, so that a stop ends
    // the requests, the parse, the measures, the report and the pause under
    // way instead of waiting out their limits. An entry met with the flag
    // set needs none: a list skipped whole costs a load per entry.
    const bool stopped = batch_stop.load();
    const std::stop_source entry_stop =
        stopped ? std::stop_source(std::nostopstate) : batch_stop.begin();
    const std::stop_token stop = entry_stop.get_token();
    if (stopped || stop.stop_requested()) {
      // A skip is no error: one line for the addresses left, not one each.
      if (!skipping) log("info", "bulkProbe - stop flag is True, ", "skipping the addresses left");
      skipping = true;
      continue;
    }
    skipping = false;
    ++items_done;
    // Trimmed by the text's form, like every text the audit compares. The
    // host reads the address in hand when a signal carries none.
    const std::string url = trim_form((*list)[position]);
    const int at = static_cast<int>(position);
    note_in_hand({at, url});
    std::optional<std::string> proxy;
    try {
      proxy = choose_proxy(proxies(), env_);
      log("info", "bulkProbe - fetching url",
          fetch_step(*this, url, proxy, env_, stop).status_code());
    } catch (...) {
      std::string why = stop_reason_.of_failure(stop);
      log("error", "bulkProbe - Error during fetching url, ", why);
      leave_note(at, std::move(why));
      Q_EMIT urlerrorSignal();
      req.reset();
    }
    if (!req) {
      log("error", "bulkProbe - response is None, ", "Passing");
      continue;
    }

    bool told = false;  // the address's outcome was emitted
    try {
      const AuditParams params{
          .url = url, .proxy = proxy, .guard_www_check = true, .ask_history = true, .stop = stop};
      QString info;
      // Any status is audited: a redirect or an error page with a body too.
      // A reply that is no page (not HTML, or an empty body) is not parsed.
      const std::optional<std::string> not_page = not_a_page(*req);
      if (not_page) log("error", "bulkProbe - not parsed, ", *not_page);
      if (!not_page && load_page(*this, params) == 1) {
        report(url, audit(params), stop);
        info = QStringLiteral("completed");
      } else {
        if (!not_page && stop.stop_requested()) throw StopError();
        info = QStringLiteral("parse error");
        leave_note(at, parse_error_reason(*req, url, scraper->parse_refusal));
      }
      Q_EMIT updateresultsSignal(QString::fromStdString(url), info);
      told = true;
      const int pause = delay();
      if (pause < 0) {
        throw std::invalid_argument("the pause after an address cannot be negative (" +
                                    std::to_string(pause) + " s)");
      }
      env_.sleep(pause, stop);
    } catch (...) {
      // A stop that ended a request, the parse or a measure: no report
      // rather than a wrong one.
      const std::string why = stop_reason_.of_failure(stop);
      log("error", "bulkProbe - error during main thread, ", why);
      if (!told) leave_note(at, "the audit failed: " + why);
    }
  }
  if (items_done >= items_number || batch_stop.load()) Q_EMIT jobdoneSignal();
}

std::string BulkProbe::audit(const AuditParams& params) {
  AuditHooks silent;  // nothing of the audit leaves the worker but its report
  HintLists hints = audit_page(*this, params, silent);
  basicseo_hints = std::move(hints.basicseo);
  analyse_hints = std::move(hints.analyse);
  links_hints = std::move(hints.links);
  stats_hints = std::move(hints.stats);
  usability_hints = std::move(hints.usability);
  tech_hints = std::move(hints.tech);
  response_headers_list = header_lines(response_headers);
  return items_analyse.at(label::kUniqueTextHash).as_text();
}

void BulkProbe::report(const std::string& url, const std::string& md5_hash,
                       const std::stop_token& stop) {
  throw_if_stopped(stop);
  html_report = assemble_report(report_input(*this,
                                             {basicseo_hints, analyse_hints, links_hints,
                                              stats_hints, usability_hints, tech_hints},
                                             response_headers_list),
                                stop);
  throw_if_stopped(stop);
  Q_EMIT generatepdfSignal(QString::fromStdString(url), QString::fromStdString(md5_hash),
                           QString::fromStdString(*html_report));
}

void BulkProbe::generate_pdf_report(const std::string& url, const std::string& md5_hash) {
  report(url, md5_hash, {});
}

}  // namespace audit
