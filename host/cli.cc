/*
 * Turns the arguments of the page command into CliOptions, reporting the first usage problem
 * through `error`, and gives two small address helpers the worker's caller needs: one that puts a
 * lower-case http or https scheme on what the user typed, and one that resolves a redirect's
 * Location against the address that was fetched.
 */
#include "host/cli.h"

#include "common/text.h"
#include "common/url_split.h"

namespace audit::host {

// The first argument must be "page"; after it, options and the single address may come in any
// order, and scanning stops at the first problem found.
std::optional<CliOptions> parse_cli(const std::vector<std::string>& args, std::string& error) {
  if (args.empty() || args[0] != "page") {
    error = args.empty() ? "missing command" : "unknown command: " + args[0];
    return std::nullopt;
  }
  CliOptions options;
  bool have_url = false;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Takes the next argument whatever it looks like, so "--report --json" makes "--json" the
    // report file name.
    auto value_of = [&](std::string& into) {
      if (i + 1 >= args.size()) {
        error = arg + " needs a value";
        return false;
      }
      into = args[++i];
      return true;
    };
    if (arg == "--config") {
      if (!value_of(options.config_file)) return std::nullopt;
    } else if (arg == "--report") {
      if (!value_of(options.report_file)) return std::nullopt;
    } else if (arg == "--json") {
      options.json = true;
    } else if (arg == "--log") {
      options.log = true;
    } else if (starts_with(arg, "-") && arg != "-") {
      error = "unknown option: " + arg;
      return std::nullopt;
    } else if (have_url) {
      error = "more than one URL";
      return std::nullopt;
    } else {
      options.url = arg;
      have_url = true;
    }
  }
  // An address made only of blanks counts as missing, because trim_form leaves it empty.
  if (!have_url || trim_form(options.url).empty()) {
    error = "missing URL";
    return std::nullopt;
  }
  return options;
}

std::string normalise_address(const std::string& text) {
  std::string url = trim_form(text);
  for (const char* scheme : {"http://", "https://"}) {
    if (starts_with(ascii_lower(url), scheme)) {
      // Request recognises only a lower-case scheme.
      return scheme + url.substr(std::string_view(scheme).size());
    }
  }
  return "http://" + url;
}

std::string redirect_target(const std::string& base, const std::string& location) {
  // Locations that do not start with "/" come back untouched, whether absolute or relative to the
  // path.
  if (!starts_with(location, "/")) return location;
  UrlParts parts = url_split(base);
  if (starts_with(location, "//")) return parts.scheme + ":" + location;
  return parts.scheme + "://" + parts.netloc + location;
}

}  // namespace audit::host
