#include "host/batch/batch.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <stdexcept>

#include "common/text.h"
#include "common/url_split.h"
#include "host/kit/address.h"
#include "host/kit/messages.h"
#include "host/kit/render.h"

namespace audit::host::batch {

std::string report_stem(size_t position, std::string_view url, std::string_view md5) {
  // The address as the worker fetches it: "http://" unless it names a scheme;
  // masked as the outcome line shows it, so that no password a "," or ";"
  // glues to its path ("/a,u:password@proxy") names the file.
  std::string host_and_path(url);
  try {
    const bool has_scheme = starts_with(url, "http://") || starts_with(url, "https://");
    const UrlParts parts =
        url_split(mask_password(has_scheme ? std::string(url) : "http://" + std::string(url)));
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

void EntryList::reserve(size_t entries, size_t bytes) {
  // An audited address is its entry trimmed, "http://" put before one
  // without a scheme.
  audited_->reserve(entries, bytes + 7 * entries);
}

std::optional<std::string> refusal(std::string_view entry) {
  std::string reason = read_audit_address(entry).refusal;
  if (reason.empty()) return std::nullopt;
  return reason;
}

void EntryList::add(std::string_view entry) {
  const size_t position = size();
  if (position >= std::numeric_limits<uint32_t>::max()) {
    throw std::length_error("a list of more than 4294967295 entries");
  }
  // A refusal is a value: a list of millions refused costs no unwinding.
  const AddressReading reading = read_audit_address(entry);
  if (!reading.refusal.empty()) {
    refused_.push_back(trim_form(entry));
    refused_at_.push_back(static_cast<uint32_t>(position));
    return;
  }
  audited_->push_back(reading.address);
}

size_t EntryList::position_of(size_t index) const {
  // Before the refused entry j stand refused_at_[j] - j audited ones: the
  // worker's entry `index` comes after those with at most `index` of them.
  const auto after =
      std::partition_point(refused_at_.begin(), refused_at_.end(), [&](const uint32_t& at) {
        return at - static_cast<size_t>(&at - refused_at_.data()) <= index;
      });
  return index + static_cast<size_t>(after - refused_at_.begin());
}

std::string_view EntryList::shown(size_t position, bool* refused) const {
  const auto at = std::lower_bound(refused_at_.begin(), refused_at_.end(), position);
  const size_t before = static_cast<size_t>(at - refused_at_.begin());
  const bool is_refused = at != refused_at_.end() && *at == position;
  if (refused != nullptr) *refused = is_refused;
  return is_refused ? refused_[before] : (*audited_)[position - before];
}

OutcomeBook::OutcomeBook(const EntryList& list) : list_(list), outcomes_(list.size(), 0) {}

void OutcomeBook::set_report(size_t position, std::string report, std::optional<std::string> pdf,
                             std::string md5) {
  files_[position] = {std::move(report), std::move(pdf), std::move(md5)};
}

void OutcomeBook::set_error(size_t position, std::string error) {
  errors_[position] = std::move(error);
}

void OutcomeBook::set_outcome(size_t position, Outcome outcome) {
  outcomes_.at(position) = static_cast<uint8_t>(outcome) + 1;
  // Taken in hand after every entry before it: those still without an
  // outcome were taken and ended without a signal. Each entry is looked at
  // once over the run.
  for (; settled_ < position; ++settled_) {
    if (outcomes_[settled_] == 0) outcomes_[settled_] = static_cast<uint8_t>(Outcome::kFailed) + 1;
  }
}

void OutcomeBook::finish(std::optional<size_t> last_taken) {
  for (size_t i = settled_; i < outcomes_.size(); ++i) {
    if (outcomes_[i] != 0) continue;
    const bool taken = last_taken && i <= *last_taken;
    bool refused = false;
    (void)list_.shown(i, &refused);
    // A refused entry the run did not pass waits for its line: failed, or
    // skipped once the stop has come.
    if (refused && !taken) continue;
    outcomes_[i] = static_cast<uint8_t>(taken ? Outcome::kFailed : Outcome::kSkipped) + 1;
  }
  settled_ = outcomes_.size();
  finished_ = true;
}

void OutcomeBook::take_ready(const std::function<void(const Result&)>& print,
                             const std::stop_token& stop) {
  for (; printed_ < outcomes_.size(); ++printed_) {
    bool refused = false;
    Result r;
    r.position = printed_;
    r.url = list_.shown(printed_, &refused);
    r.refused = refused;
    if (outcomes_[printed_] == 0) {
      if (!finished_ || !refused) break;
      const Outcome outcome = stop.stop_requested() ? Outcome::kSkipped : Outcome::kFailed;
      outcomes_[printed_] = static_cast<uint8_t>(outcome) + 1;
    }
    r.outcome = static_cast<Outcome>(outcomes_[printed_] - 1);
    if (auto files = files_.extract(printed_)) {
      r.report = std::move(files.mapped().report);
      r.pdf = std::move(files.mapped().pdf);
      r.md5 = std::move(files.mapped().md5);
    }
    auto error = errors_.extract(printed_);
    if (r.outcome == Outcome::kCompleted) {
      // No reason, whatever a note said.
    } else if (refused && r.outcome == Outcome::kFailed) {
      r.error = refusal(r.url);
    } else if (error) {
      r.error = hide_userinfo(error.mapped(), password_userinfo(r.url));
    } else if (r.outcome == Outcome::kSkipped) {
      r.error = skip_reason_;
    } else {
      r.error = "the audit ended without a result";
    }
    print(r);
  }
}

bool OutcomeBook::any(Outcome outcome) const {
  const uint8_t wanted = static_cast<uint8_t>(outcome) + 1;
  return std::find(outcomes_.begin(), outcomes_.end(), wanted) != outcomes_.end();
}

std::string text_line(const Result& r) {
  return std::string(outcome_word(r.outcome)) + "\t" + escape_controls(shown_address(r.url)) +
         "\t" + (r.report ? escape_controls(*r.report) : "-") + "\t" +
         (r.error ? escape_controls(*r.error) : "-");
}

std::string json_line(const Result& r) {
  // Written field by field as dump_json writes the object: most texts are
  // copied as they are, and a list of millions prints fast.
  std::string line = "{\"url\":";
  append_json_text(line, shown_address(r.url));
  line += ",\"outcome\":";
  append_json_text(line, outcome_word(r.outcome));
  const std::pair<const char*, const std::optional<std::string>*> fields[] = {
      {",\"report\":", &r.report},
      {",\"pdf\":", &r.pdf},
      {",\"md5\":", &r.md5},
      {",\"error\":", &r.error}};
  for (const auto& [key, text] : fields) {
    line += key;
    if (*text) {
      append_json_text(line, **text);
    } else {
      line += "null";
    }
  }
  line += '}';
  return line;
}

}  // namespace audit::host::batch
