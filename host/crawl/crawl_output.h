// What `siteaudit crawl` writes: one line per report (JSON Lines, or CSV by
// RFC 4180), the progress line and the closing summary. Pure functions.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/value.h"
#include "scraper/records.h"

namespace audit::host {

// One line of output: a worker's report, or an address no worker reported.
struct CrawlLine {
  std::string url;     // as requested, password masked
  std::string status;  // "completed", "parse error", "err" or "no reply"
  ResultDict record;   // the 19 labels, or empty
  // As the worker reported them (not copied: a page may have a million);
  // their passwords are masked as the line is written.
  std::span<const std::string> internal_links;
  std::optional<std::string> error = {};  // why "no reply" or "parse error"; else none
};

// {"url", "status", "record", "internal_links", "error"} on one line, with
// "\n"; values keep their kinds, "error" is null when the line has none.
// The line is the only copy of its links made.
std::string jsonl_line(const CrawlLine& line);

// "url,status," the 19 record labels and ",error", with "\r\n".
std::string csv_header();
// The line's url, status, record values in the header's order (text
// forms, texts by csv_text; empty for a label the record lacks) and error
// (empty when none), with "\r\n".
std::string csv_row(const CrawlLine& line);
// Quoted (quotes doubled) when it holds a comma, a quote, CR or LF.
std::string csv_field(std::string_view text);
// A text cell safe to open in a spreadsheet: control characters shown as the
// report shows them ("\x1B", "\u009B"; tab and line feed stay), and a "'"
// before a first "=", "+", "-", "@", tab or carriage return, so it is never
// read as a formula. Numbers are written as they are.
std::string csv_text(std::string_view text);

// Lines written, by status ("no reply" included).
using CrawlTally = std::map<std::string, int64_t>;

// "N pages reported, M queued, R pages/s" (no line end).
std::string progress_text(int64_t reported, int64_t queued, double seconds);
// "crawl: N pages (a completed, b parse error, c err), d no reply, S s" (no
// line end).
std::string summary_text(const CrawlTally& tally, double seconds);

}  // namespace audit::host
