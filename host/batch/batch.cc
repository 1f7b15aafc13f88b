#include "host/batch/batch.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "common/text.h"
#include "common/url_split.h"
#include "host/kit/address.h"
#include "host/kit/messages.h"
#include "host/kit/render.h"

namespace audit::host::batch {

std::string report_stem(size_t position, std::string_view url, std::string_view md5) {
  // The address as the worker fetches it: "http://" unless it names a scheme.
  std::string host_and_path(url);
  try {
    const bool has_scheme = starts_with(url, "http://") || starts_with(url, "https://");
    const UrlParts parts = url_split(has_scheme ? std::string(url) : "http://" + std::string(url));
    host_and_path = netloc_host(parts.netloc) + parts.path;
  } catch (const std::exception&) {
    // An address the splitter rejects is named by its whole text, but
    // never by a password in it.
    host_and_path = mask_password(url);
  }
  std::string slug;
  for (char32_t cp : utf8_decode(host_and_path)) {
    if (slug.size() == 60) break;
    const bool keep = (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') ||
                      (cp >= '0' && cp <= '9') || cp == '.' || cp == '_' || cp == '-';
    slug += keep ? static_cast<char>(cp) : '-';
  }
  char number[24];
  std::snprintf(number, sizeof number, "%03zu", position);
  return std::string(number) + "-" + slug + "-" + std::string(md5.substr(0, 8));
}

const char* outcome_word(Outcome outcome) {
  static const char* const kWords[] = {"completed", "parse error", "failed", "skipped"};
  return kWords[static_cast<int>(outcome)];
}

OutcomeBook::OutcomeBook(const std::vector<std::string>& entries) {
  results_.reserve(entries.size());
  for (const std::string& entry : entries) results_.push_back({trim_form(entry), {}, {}, {}, {}});
}

void OutcomeBook::set_report(size_t position, std::string report, std::optional<std::string> pdf,
                             std::string md5) {
  Result& r = results_.at(position);
  r.report = std::move(report);
  r.pdf = std::move(pdf);
  r.md5 = std::move(md5);
}

void OutcomeBook::reject(size_t position) { results_.at(position).outcome = Outcome::kFailed; }

void OutcomeBook::set_outcome(size_t position, Outcome outcome) {
  results_.at(position).outcome = outcome;
  // Taken in hand after every entry before it: those still without an
  // outcome were taken and ended without a signal.
  for (size_t i = 0; i < position; ++i) {
    if (!results_[i].outcome) results_[i].outcome = Outcome::kFailed;
  }
}

void OutcomeBook::finish(std::optional<size_t> last_taken) {
  for (size_t i = 0; i < results_.size(); ++i) {
    if (results_[i].outcome) continue;
    const bool taken = last_taken && i <= *last_taken;
    results_[i].outcome = taken ? Outcome::kFailed : Outcome::kSkipped;
  }
}

std::vector<Result> OutcomeBook::take_ready() {
  std::vector<Result> ready;
  while (printed_ < results_.size() && results_[printed_].outcome) {
    ready.push_back(results_[printed_++]);
  }
  return ready;
}

bool OutcomeBook::any(Outcome outcome) const {
  for (const Result& r : results_) {
    if (r.outcome == outcome) return true;
  }
  return false;
}

std::string text_line(const Result& r) {
  return std::string(outcome_word(r.outcome.value())) + "\t" +
         escape_controls(shown_address(r.url)) + "\t" +
         (r.report ? escape_controls(*r.report) : "-");
}

std::string json_line(const Result& r) {
  auto text_or_null = [](const std::optional<std::string>& text) {
    return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
  };
  nlohmann::ordered_json line = {{"url", shown_address(r.url)},
                                 {"outcome", outcome_word(r.outcome.value())},
                                 {"report", text_or_null(r.report)},
                                 {"pdf", text_or_null(r.pdf)},
                                 {"md5", text_or_null(r.md5)}};
  return dump_json(line);
}

}  // namespace audit::host::batch
