/*
 * Turns the words after the subcommand into CrawlCliOptions, builds the help text and splits a
 * proxies file into addresses. parse_crawl_args walks the arguments once, takes each option's
 * value from the next argument and checks it with the number parsers or parse_option_spec. The
 * first bad argument ends the parse with a one-line reason in `error`. crawl_help builds its
 * measure list from kCrawlOptionKeys, so the help follows that table.
 */
#include "host/crawl_cli.h"

#include <charconv>
#include <cmath>

#include "common/text.h"
#include "crawlProbe/crawl_options.h"

namespace audit::host {
namespace {

// The whole text must be a number of at least `min`. std::from_chars accepts no leading spaces or
// plus sign, so "3x" leaves ptr short of end and fails, and a value past Int's range gives
// result_out_of_range.
template <typename Int>
bool parse_int(const std::string& text, Int min, Int& out) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, out);
  return ec == std::errc() && ptr == end && out >= min;
}

// The same whole-text rule, for seconds. from_chars accepts "inf" and "nan", so isfinite turns
// them away; "-2" fails the sign check, and "0" passes.
bool parse_seconds(const std::string& text, double& out) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, out);
  return ec == std::errc() && ptr == end && std::isfinite(out) && out >= 0;
}

}  // namespace

std::string crawl_help() {
  std::string keys;
  for (const char* key : kCrawlOptionKeys) keys += std::string(keys.empty() ? "" : ", ") + key;
  return std::string(kCrawlUsage) +
         "\n"
         "Crawls the site of URL and writes one line per page: its status code and the\n"
         "measures that --options asks for, and its links on the same site.\n"
         "\n"
         "  URL                 trimmed; http:// is put in front when it names no scheme\n"
         "  --config FILE       settings (JSON object); built-in settings otherwise\n"
         "  --threads N         workers (default: the number of cores)\n"
         "  --max-pages N       queue at most N addresses, the start included (0: no limit)\n"
         "  --options SPEC      all (default), none, or a comma list of measures to take:\n"
         "                      " +
         keys +
         "\n"
         "                      hash, words, characters and redirect_301 (the www check)\n"
         "                      are taken whether or not the headings step (headers,\n"
         "                      keywords_title_h1, keywords_title_h2) runs;\n"
         "                      keywords_title_strong only when it runs. canonical_match\n"
         "                      compares the address with the page's canonical only when\n"
         "                      canonical is on too (otherwise with a blank: False).\n"
         "  --format FORMAT     jsonl (default): one JSON object per line; csv: RFC 4180\n"
         "  --output FILE       write there instead of standard output\n"
         "  --proxies FILE      one proxy per line (blank and # lines skipped); each\n"
         "                      worker draws one for its first page and keeps it\n"
         "  --queue-timeout S   how long a worker waits for an address (default 10)\n"
         "  --log               the workers' log lines on standard error\n"
         "  --quiet             no progress line and no summary on standard error\n"
         "\n"
         "Each reported page gives {\"url\", \"status\" (completed, parse error or err),\n"
         "\"record\", \"internal_links\"}; then one line with status \"no reply\" for every\n"
         "queued address that was not reported.\n"
         "Exit status: 0 the crawl ran to its end, 2 the start address got no reply,\n"
         "64 usage error, 78 settings error, 130 interrupted (SIGINT or SIGTERM: the\n"
         "pages in hand are still written, whole lines only).\n";
}

std::optional<std::array<int64_t, 18>> parse_option_spec(std::string_view spec,
                                                         std::string& error) {
  std::array<int64_t, 18> values{};
  // Only these exact lowercase words count. "All" falls through to the key list and fails as an
  // unknown measure.
  if (spec == "all" || spec == "none") {
    values.fill(spec == "all" ? 1 : 0);
    return values;
  }
  size_t start = 0;
  for (;;) {
    // With no comma left, comma is npos and substr takes the rest, so "hash,headers" yields "hash"
    // and then "headers". A trailing or doubled comma yields an empty key, which matches nothing.
    const size_t comma = spec.find(',', start);
    const std::string_view key = spec.substr(start, comma - start);
    bool known = false;
    // Every key is scanned without stopping at a match, and a key given twice just sets its slot
    // to 1 again.
    for (size_t i = 0; i < kCrawlOptionKeys.size(); ++i) {
      if (key == kCrawlOptionKeys[i]) {
        values[i] = 1;
        known = true;
      }
    }
    if (!known) {
      error = "unknown measure in --options: \"" + std::string(key) + "\"";
      return std::nullopt;
    }
    if (comma == std::string_view::npos) return values;
    start = comma + 1;
  }
}

std::optional<CrawlCliOptions> parse_crawl_args(const std::vector<std::string>& args,
                                                std::string& error) {
  CrawlCliOptions o;
  // Every measure is on unless --options is given. Each --options replaces the whole array, so the
  // last one wins.
  o.options.fill(1);
  bool have_url = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    std::string value;
    // Moves i past the value, so the main loop never treats that value as an argument of its own.
    auto take_value = [&] {
      if (i + 1 >= args.size()) {
        error = arg + " needs a value";
        return false;
      }
      value = args[++i];
      return true;
    };
    auto bad_value = [&](const char* wanted) {
      error = arg + " wants " + wanted + ", not \"" + value + "\"";
      return std::nullopt;
    };
    // Returns at once, so arguments after --help are not checked. An error in an argument before
    // it has already returned.
    if (arg == "--help" || arg == "-h") {
      o.help = true;
      return o;
    } else if (arg == "--log") {
      o.log = true;
    } else if (arg == "--quiet") {
      o.quiet = true;
    } else if (arg == "--config" || arg == "--output" || arg == "--proxies") {
      if (!take_value()) return std::nullopt;
      (arg == "--config"   ? o.config_file
       : arg == "--output" ? o.output_file
                           : o.proxies_file) = value;
    } else if (arg == "--threads") {
      if (!take_value()) return std::nullopt;
      if (!parse_int(value, 1, o.threads)) return bad_value("a whole number of 1 or more");
    } else if (arg == "--max-pages") {
      if (!take_value()) return std::nullopt;
      if (!parse_int<int64_t>(value, 0, o.max_pages)) return bad_value("a whole number");
    } else if (arg == "--queue-timeout") {
      if (!take_value()) return std::nullopt;
      if (!parse_seconds(value, o.queue_timeout)) return bad_value("seconds (0 or more)");
    } else if (arg == "--format") {
      if (!take_value()) return std::nullopt;
      if (value != "jsonl" && value != "csv") return bad_value("jsonl or csv");
      o.csv = value == "csv";
    } else if (arg == "--options") {
      if (!take_value()) return std::nullopt;
      auto values = parse_option_spec(value, error);
      if (!values) return std::nullopt;
      o.options = *values;
    } else if (starts_with(arg, "-") && arg != "-") {
      error = "unknown option: " + arg;
      return std::nullopt;
    } else if (have_url) {
      error = "more than one URL";
      return std::nullopt;
    } else {
      o.url = arg;
      have_url = true;
    }
  }
  // A URL made only of blanks counts as missing, so "  " gives the same error as no URL at all.
  if (!have_url || trim_form(o.url).empty()) {
    error = "missing URL";
    return std::nullopt;
  }
  return o;
}

std::vector<std::string> proxy_lines(std::string_view text) {
  std::vector<std::string> proxies;
  size_t start = 0;
  // The <= runs the loop once more after a final newline or on empty text; that last line is empty
  // and gets dropped. Trimming comes before the '#' test, so "  # note" is skipped, and the test
  // input shows a "\r" before the newline is trimmed away.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line = trim_ascii(text.substr(start, end - start));
    if (!line.empty() && line[0] != '#') proxies.push_back(std::move(line));
    start = end + 1;
  }
  return proxies;
}

}  // namespace audit::host
