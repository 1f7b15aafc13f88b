// The crawl's page measures and its record: what a crawl worker takes of a
// parsed page, as the host's option table asks, and the 19-label record it
// reports. No Qt and no crawl-control module here: the options come through
// a lookup, so tests can script them and see the order they are read in.
// Errors (a missing option, a failure a called operation lets through) reach
// the caller; the worker turns them into the "err" report.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>

#include "common/export.h"
#include "crawlProbe/crawl_options.h"
#include "crawlProbe/crawl_state.h"

namespace audit {

// A key's value in the option table, none when the table lacks it. Read
// afresh at every test: the table may change while a page is measured.
using OptionLookup = std::function<std::optional<int64_t>(std::string_view key)>;

// A test read a key the option table lacks; what() names the key.
class AUDIT_EXPORT MissingOptionError : public std::runtime_error {
 public:
  explicit MissingOptionError(std::string_view key)
      : std::runtime_error("missing crawl option: " + std::string(key)) {}
};

struct CrawlPage {
  std::string_view url;           // as taken from the queue
  std::string_view html_as_text;  // the reply's body bytes
  // The proxy the page went through, for the www twin check; none: direct.
  std::optional<std::string> proxy;
  // Ends the measures: the step under way throws (StopError).
  std::stop_token stop = {};
};

// The measures of a page the state's Scraper has parsed, each taken only
// when its option asks; returns the page's internal links. The Scraper's
// page is released before the www check, which does not read it.
// A measure that needs the plain text (hash, words, characters) or the www
// check runs on its own option, whether or not the headings step runs.
// "Words count" and "Characters count" come from this page's text/markup
// ratio and stay 0 when that step did not run for this page. Once the
// page's stop is requested the measures end with StopError.
AUDIT_EXPORT TextList measure_page(CrawlState& state, const CrawlPage& page,
                                   const OptionLookup& options);

// The 19-label record of the state's values, in the record's order:
// "Canonical match" and "WWW 301 redirect" as text, the three keyword labels
// as numbers of entries, the rest as they are.
AUDIT_EXPORT ResultDict build_record(const CrawlState& state);

}  // namespace audit
