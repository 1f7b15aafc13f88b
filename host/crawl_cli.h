// The command line of `siteaudit crawl`: its options, their checks and the
// help text. Pure functions.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace audit::host {

struct CrawlCliOptions {
  std::string config_file;            // "" -> built-in settings
  int threads = 0;                    // 0 -> the number of cores
  int64_t max_pages = 0;              // 0 -> no limit
  std::array<int64_t, 18> options{};  // by kCrawlOptionKeys; all 1 by default
  bool csv = false;                   // --format csv; JSON Lines otherwise
  std::string output_file;            // "" -> standard output
  std::string proxies_file;           // "" -> no proxy
  double queue_timeout = 10;          // seconds, each worker's take limit
  bool log = false;
  bool quiet = false;
  bool help = false;  // --help: print kCrawlHelp, nothing else
  std::string url;    // as given
};

inline constexpr char kCrawlUsage[] =
    "usage: siteaudit crawl [--config FILE] [--threads N] [--max-pages N]\n"
    "                       [--options all|none|KEY[,KEY...]] [--format jsonl|csv]\n"
    "                       [--output FILE] [--proxies FILE] [--queue-timeout S]\n"
    "                       [--log] [--quiet] URL\n";

// The usage lines, then what each option does.
std::string crawl_help();

// Parses the arguments after "crawl". On a usage error returns none and sets
// `error` to a one-line reason.
std::optional<CrawlCliOptions> parse_crawl_args(const std::vector<std::string>& args,
                                                std::string& error);

// "all" (every key 1), "none" (every key 0) or a comma list of keys (those 1,
// the rest 0). None, with `error` naming it, for an unknown or empty key.
std::optional<std::array<int64_t, 18>> parse_option_spec(std::string_view spec, std::string& error);

// One proxy address per line; blank lines and lines starting with "#"
// (after blanks) are skipped, the others trimmed.
std::vector<std::string> proxy_lines(std::string_view text);

}  // namespace audit::host
