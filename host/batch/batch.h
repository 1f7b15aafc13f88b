// The pure parts of `siteaudit batch`: the address and proxy files, the
// report file names, the bookkeeping that gives every list entry exactly one
// outcome in list order, and the outcome lines. No Qt here.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace audit::host::batch {

// "NNN-SLUG-HASH8": the 1-based position, zero-padded to three digits at
// least; the address's host and path, every character outside
// [A-Za-z0-9._-] made "-", at most 60 characters; the hash's first eight.
std::string report_stem(size_t position, std::string_view url, std::string_view md5);

enum class Outcome { kCompleted, kParseError, kFailed, kSkipped };
// "completed", "parse error", "failed", "skipped".
const char* outcome_word(Outcome outcome);

struct Result {
  std::string url;  // the entry trimmed, as the worker sees it
  std::optional<Outcome> outcome;
  std::optional<std::string> report, pdf, md5;
};

// One result per list entry. The worker takes the entries in list order, and
// once the stop flag is set (the host never clears it) it takes none: the
// entries it took are a prefix of the list. So an entry without an outcome
// has failed when a later one was taken (its audit ended without a signal),
// and was skipped when the run ended before taking it.
class OutcomeBook {
 public:
  explicit OutcomeBook(const std::vector<std::string>& entries);

  // The report of the entry at `position` (0-based) was written.
  void set_report(size_t position, std::string report, std::optional<std::string> pdf,
                  std::string md5);
  // The entry is no address the batch audits: failed, and never taken.
  void reject(size_t position);
  // The entry's outcome, as a signal told it.
  void set_outcome(size_t position, Outcome outcome);
  // The run ended; `last_taken` is the last entry the worker took, or none.
  void finish(std::optional<size_t> last_taken);

  // The results that can be printed now, in list order, each once: every
  // result up to the first entry without an outcome.
  std::vector<Result> take_ready();
  size_t done() const { return printed_; }
  size_t size() const { return results_.size(); }
  bool any(Outcome outcome) const;

 private:
  std::vector<Result> results_;
  size_t printed_ = 0;
};

// "OUTCOME\tADDRESS\tREPORT-PATH" ("-" when there is no report), with a
// password in the address masked and control characters escaped.
std::string text_line(const Result& result);
// {"url", "outcome", "report", "pdf", "md5"}, null where there is none; the
// password in the address masked.
std::string json_line(const Result& result);

}  // namespace audit::host::batch
