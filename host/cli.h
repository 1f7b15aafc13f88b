// Command line of siteaudit: parsing and the exit statuses. Pure functions.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace audit::host {

// Exit statuses (sysexits-style for usage and settings errors).
enum ExitStatus : int {
  kExitDone = 0,
  kExitUrlError = 2,
  kExitRedirect = 3,
  kExitFailed = 4,
  kExitUsage = 64,
  kExitSettings = 78,
  kExitInterrupted = 130,
};

struct CliOptions {
  std::string config_file;  // "" -> built-in defaults
  bool json = false;
  std::string report_file;  // "" -> no report
  bool log = false;
  std::string url;
};

inline constexpr char kUsage[] =
    "usage: siteaudit page [--config FILE] [--json] [--report FILE] [--log] URL\n";

// Parses the arguments after the program name. On a usage error returns none
// and sets `error` to a one-line reason.
std::optional<CliOptions> parse_cli(const std::vector<std::string>& args, std::string& error);

// The address the worker audits: the user's text trimmed, with "http://" put
// in front when it names no http or https scheme, so that the address
// measures see the host the page was fetched from.
std::string normalise_address(const std::string& text);

// The address a redirect's Location names, made absolute against `base` when
// it is written relative to the host ("/path" or "//host/path"); any other
// form is returned as written.
std::string redirect_target(const std::string& base, const std::string& location);

}  // namespace audit::host
