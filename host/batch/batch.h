// The pure parts of `siteaudit batch`: the address and proxy files, the
// report file names, the bookkeeping that gives every list entry exactly one
// outcome in list order, and the outcome lines. No Qt here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/text_pack.h"

namespace audit::host::batch {

// "NNN-SLUG-HASH8": the 1-based position, zero-padded to three digits at
// least; the address's host and path, every character outside
// [A-Za-z0-9._-] made "-", at most 60 characters; the hash's first eight.
std::string report_stem(size_t position, std::string_view url, std::string_view md5);

enum class Outcome { kCompleted, kParseError, kFailed, kSkipped };
// "completed", "parse error", "failed", "skipped".
const char* outcome_word(Outcome outcome);

// The list under the address rule of every command: the addresses the
// worker audits, shared with it, and the entries it refuses. Each entry is
// kept once, in one buffer: a list may hold millions.
class EntryList {
 public:
  // Room for `entries` entries of `bytes` bytes in all, as given.
  void reserve(size_t entries, size_t bytes);
  // One more entry, as given: its address (audit_address) when the batch
  // audits it, else the entry trimmed, refused.
  void add(std::string_view entry);

  size_t size() const { return audited_->size() + refused_.size(); }
  // The addresses the worker audits, in list order.
  std::shared_ptr<const TextPack> audited() const { return audited_; }
  // The list position of the worker's entry `index`.
  size_t position_of(size_t index) const;
  // The positions of the refused entries, ascending.
  const std::vector<uint32_t>& refused_positions() const { return refused_at_; }
  // The entry at `position` as the lines show it: its address, or the entry
  // trimmed; whether it was refused.
  std::string_view shown(size_t position, bool* refused = nullptr) const;

 private:
  std::shared_ptr<TextPack> audited_ = std::make_shared<TextPack>();
  TextPack refused_;
  std::vector<uint32_t> refused_at_;
};

// Why `entry` is no address the batch audits; none when it is one.
std::optional<std::string> refusal(std::string_view entry);

// One outcome line: the entry as shown, its outcome, its files and, unless
// it completed, why.
struct Result {
  std::string_view url;  // the address, or the entry trimmed
  Outcome outcome = Outcome::kCompleted;
  std::optional<std::string> report, pdf, md5, error;
  size_t position = 0;   // in the list, 0-based
  bool refused = false;  // by the address rule
};

// One result per list entry. The worker takes the entries in list order, and
// once the stop flag is set (the host never clears it) it takes none: the
// entries it took are a prefix of the list. So an entry without an outcome
// has failed when a later one was taken (its audit ended without a signal),
// and was skipped when the run ended before taking it. A refused entry fails
// when the run passes it (a later entry was taken, or the run ended), unless
// the stop came first: then it is skipped like the rest. Time linear in the
// entries; per entry one byte, besides what waits to be printed.
class OutcomeBook {
 public:
  explicit OutcomeBook(const EntryList& list);

  // The report of the entry at `position` (0-based) was written.
  void set_report(size_t position, std::string report, std::optional<std::string> pdf,
                  std::string md5);
  // Why the entry has no report (its line shows it unless it completed).
  void set_error(size_t position, std::string error);
  // The entry's outcome, as a signal told it.
  void set_outcome(size_t position, Outcome outcome);
  // The run ended; `last_taken` is the last entry the worker took, or none.
  void finish(std::optional<size_t> last_taken);
  // Why an entry skipped without a reason of its own was not audited
  // ("not audited: the run was stopped first" unless set).
  void set_skip_reason(std::string why) { skip_reason_ = std::move(why); }

  // Hands `print` the results that can be printed now, in list order, each
  // once: every result up to the first entry without an outcome. `stop` is
  // read before each line: once it is requested, the refused entries the
  // run has not passed are skipped.
  void take_ready(const std::function<void(const Result&)>& print,
                  const std::stop_token& stop = {});
  size_t done() const { return printed_; }
  size_t size() const { return outcomes_.size(); }
  bool any(Outcome outcome) const;
  // True once `position` has its outcome.
  bool has_outcome(size_t position) const { return outcomes_.at(position) != 0; }

 private:
  struct Files {
    std::string report;
    std::optional<std::string> pdf;
    std::string md5;
  };
  const EntryList& list_;
  std::vector<uint8_t> outcomes_;  // an Outcome + 1; 0 for none yet
  size_t settled_ = 0;             // every entry before it has an outcome
  bool finished_ = false;
  size_t printed_ = 0;
  // Until the entry is printed.
  std::unordered_map<size_t, Files> files_;
  std::unordered_map<size_t, std::string> errors_;
  std::string skip_reason_ = "not audited: the run was stopped first";
};

// "OUTCOME\tADDRESS\tREPORT-PATH\tERROR" ("-" when there is no report, and
// no error), with a password in the address masked and control characters
// escaped.
std::string text_line(const Result& result);
// {"url", "outcome", "report", "pdf", "md5", "error"}, null where there is
// none; the password in the address masked.
std::string json_line(const Result& result);

}  // namespace audit::host::batch
