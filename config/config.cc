/*
 * Keeps the process-wide settings as an immutable Map behind a shared pointer, seeded from
 * defaults() and always replaced as a whole. Writers build the new map and swap the pointer under
 * one mutex, and readers take snapshot(), which keeps their map alive through any later swap.
 * load_file reads a size-bounded file, parses JSON under a depth limit, converts it to Values,
 * overlays it on defaults and puts the path in front of warnings and errors. The typed getters
 * copy one setting out and throw ConfigError for a missing key or a wrong kind.
 */
#include "config/config.h"

#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>
#include <system_error>
#include <utility>

#include "common/file_read.h"

namespace audit::config {
namespace {

List texts(std::initializer_list<const char*> items) {
  List out;
  for (const char* item : items) out.emplace_back(item);
  return out;
}

// Function-local statics are initialised once on first use, thread-safely by the language, which
// avoids depending on initialisation order across files.
std::mutex& swap_mutex() {
  static std::mutex mu;
  return mu;
}

std::shared_ptr<const Map>& current() {
  // The first access seeds the settings with defaults().
  static std::shared_ptr<const Map> settings = std::make_shared<const Map>(defaults());
  return settings;
}

Value from_json(const nlohmann::json& j) {
  switch (j.type()) {
    case nlohmann::json::value_t::null:
      return Value();
    case nlohmann::json::value_t::boolean:
      return Value(j.get<bool>());
    case nlohmann::json::value_t::number_integer:
      return Value(j.get<int64_t>());
    case nlohmann::json::value_t::number_unsigned: {
      // Beyond int64 a cast would wrap (2^64-1 to -1): keep the size as a real.
      const uint64_t n = j.get<uint64_t>();
      // 2^63 and above, up to 2^64-1, become reals; 2^63 prints as 9.22337203685e+18.
      if (n > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        return Value(static_cast<double>(n));
      }
      return Value(static_cast<int64_t>(n));
    }
    case nlohmann::json::value_t::number_float:
      return Value(j.get<double>());
    case nlohmann::json::value_t::string:
      return Value(j.get<std::string>());
    case nlohmann::json::value_t::array: {
      List list;
      for (const auto& item : j) list.push_back(from_json(item));
      return Value(std::move(list));
    }
    case nlohmann::json::value_t::object: {
      Map map;
      // nlohmann::json keeps object keys in a std::map by default, so items arrive sorted by key
      // and the Map's insertion order is alphabetical, not file order.
      for (const auto& [key, item] : j.items()) map.set(key, from_json(item));
      return Value(std::move(map));
    }
    default:
      // Covers the remaining JSON value types, such as binary.
      throw ConfigError("unsupported JSON value in settings");
  }
}

}  // namespace

// Builds a fresh Map on each call, so callers may modify what they get back.
Map defaults() {
  Map m;
  m.set(
      "USERAGENTS",
      texts({"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
             "Chrome/131.0.0.0 Safari/537.36",
             "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_7_1) AppleWebKit/605.1.15 (KHTML, like "
             "Gecko) Version/18.1 Safari/605.1.15",
             "Mozilla/5.0 (X11; Linux x86_64; rv:133.0) Gecko/20100101 Firefox/133.0",
             "Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:133.0) Gecko/20100101 Firefox/133.0"}));
  // Outside services are switched off until the user configures them.
  m.set("ALEXA_API", "");
  m.set("FACEBOOK_API", "");
  m.set("TWITTER_API", "");
  m.set("PLUSONE_API", "");
  m.set("PAGERANK_API", "");
  m.set("GEOLOCATION_HOST", "");
  m.set("WHOIS_SERVER", "");
  m.set("MOZ_API", "");
  // Secrets are the user's; none is shipped.
  m.set("IPINFODB_KEY", "");
  m.set("MOZ_ACCESS_ID", "");
  m.set("MOZ_SECRET_KEY", "");
  m.set("PLUSONE_KEY", "x");
  m.set("DOCS_FORMATS", texts({".pdf", ".doc", ".docx", ".xls", ".xlsx", ".ppt", ".pptx", ".odt",
                               ".ods", ".odp", ".rtf", ".csv", ".epub"}));
  m.set("MULTIMEDIA_FORMATS",
        texts({".mp3", ".mp4", ".m4a", ".m4v", ".avi",  ".mov", ".wmv", ".wma",  ".flv",  ".swf",
               ".wav", ".ogg", ".oga", ".ogv", ".webm", ".mkv", ".mpg", ".mpeg", ".flac", ".aac"}));
  m.set("BAD_URL_CHARS",
        texts({"_", " ", "%20", "?", "&", "=",  ";", "!", "$", "'", "(", ")", "*",
               ",", "~", "{",   "}", "|", "\\", "^", "[", "]", "`", "<", ">", "\""}));
  // Addresses that hint sentences name.
  m.set("HELP_SITE_HOST", "support.google.com");
  m.set("EXAMPLE_DOMAIN", "example.com");
  m.set("MAIN_KEYWORDS_NUMBER", 10);
  m.set("VERSION", "0.1.0");
  m.set("CREDITS", "siteaudit");
  // Web access limits and trust.
  m.set("HTTP_CONNECT_TIMEOUT", 10);
  m.set("HTTP_TIMEOUT", 60);
  // Robots, favicon, the www twin, outside services and profile pages: a
  // stalled companion must not hold the audit for the page's whole limit.
  m.set("HTTP_COMPANION_TIMEOUT", 10);
  // A search engine reads about 15 MB of a page.
  m.set("HTTP_MAX_BODY", 16777216);
  m.set("CA_FILE", "/etc/ssl/certs/ca-certificates.crt");
  m.set("RESOLVE", List{});
  m.set("RESOLVE_ONLY", false);
  return m;
}

std::shared_ptr<const Map> snapshot() {
  // Copying the shared_ptr under the lock matters because reading it while set assigns it would be
  // a data race.
  std::lock_guard<std::mutex> lock(swap_mutex());
  return current();
}

void set(Map settings) {
  // The new map is built outside the lock to keep the critical section short. The old map is freed
  // when its last snapshot is released.
  auto next = std::make_shared<const Map>(std::move(settings));
  std::lock_guard<std::mutex> lock(swap_mutex());
  current() = std::move(next);
}

Map overlay(Map base, const Map& overrides) {
  // base is taken by value. An override replaces an existing key in its place; a new key is
  // appended at the end.
  for (const auto& [key, value] : overrides) base.set(key, value);
  return base;
}

std::vector<std::string> set_with_defaults(const Map& overrides) {
  // If check throws, nothing is installed. The overlay starts from defaults, so keys set by
  // earlier updates are dropped.
  std::vector<std::string> warnings = check(overrides);
  set(overlay(defaults(), overrides));
  return warnings;
}

std::vector<std::string> update(const Map& overrides) {
  std::vector<std::string> warnings = check(overrides);
  std::lock_guard<std::mutex> lock(swap_mutex());
  // Reading and replacing under the same lock means two concurrent updates cannot lose each
  // other's keys.
  current() = std::make_shared<const Map>(overlay(*current(), overrides));
  return warnings;
}

Map parse_json(const std::string& json_text) {
  // The parser builds no level deeper than the limit, so neither it nor the
  // conversion below recurses without bound on a hostile file.
  const auto refuse_deep = [](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
    const bool opens = event == nlohmann::json::parse_event_t::object_start ||
                       event == nlohmann::json::parse_event_t::array_start;
    // Refusing at the opening event stops the nesting before any deeper level is built.
    if (opens && depth >= kMaxDepth) {
      throw ConfigError("nested deeper than " + std::to_string(kMaxDepth) + " levels");
    }
    // Returning true keeps every parsed element.
    return true;
  };
  nlohmann::json j;
  try {
    j = nlohmann::json::parse(json_text, refuse_deep);
  } catch (const nlohmann::json::parse_error& e) {
    // The parser quotes the text it last read, which may be a secret.
    std::string reason = e.what();
    // When "; last read" is absent, find returns npos and substr keeps the whole text.
    reason = reason.substr(0, reason.find("; last read"));
    const size_t id_end = reason.find("] ");
    // Removes the library's bracketed exception id, such as "[json.exception.parse_error.101] ".
    if (id_end != std::string::npos) reason.erase(0, id_end + 2);
    throw ConfigError("not valid JSON (" + reason + ")");
  } catch (const nlohmann::json::exception&) {
    throw ConfigError("not valid JSON (a number out of range)");
  }
  if (!j.is_object()) throw ConfigError("not a JSON object");
  // The root was checked to be an object, so from_json yields a map and as_map cannot throw.
  return from_json(j).as_map();
}

namespace {

std::string system_reason(int error) { return std::generic_category().message(error); }

std::string read_bounded(const std::string& path) {
  BoundedFile file = read_bounded_file(path, kMaxFileBytes);
  // The size limit is checked before the read error.
  if (file.too_large) throw ConfigError(larger_than(kMaxFileBytes));
  if (file.error != 0) throw ConfigError("cannot read: " + system_reason(file.error));
  return std::move(file.text);
}

}  // namespace

std::vector<std::string> load_file(const std::string& path) {
  try {
    std::vector<std::string> warnings = set_with_defaults(parse_json(read_bounded(path)));
    for (std::string& w : warnings) w = path + ": " + w;
    return warnings;
  } catch (const ConfigError& e) {
    // Only ConfigError is caught and rethrown with the path; other exceptions pass through
    // unchanged.
    throw ConfigError(path + ": " + e.what());
  }
}

Value value(const std::string& key) {
  auto settings = snapshot();
  const Value* v = settings->find(key);
  if (v == nullptr) throw ConfigError("missing setting " + key);
  // Returning a copy keeps the value independent of the snapshot's lifetime.
  return *v;
}

std::string text(const std::string& key) {
  Value v = value(key);
  if (!v.is_text()) throw ConfigError("setting " + key + " is not a text");
  return v.as_text();
}

std::vector<std::string> text_list(const std::string& key) {
  Value v = value(key);
  if (!v.is_list()) throw ConfigError("setting " + key + " is not a list");
  std::vector<std::string> out;
  for (const Value& item : v.as_list()) {
    // A single non-text element fails the whole list.
    if (!item.is_text()) throw ConfigError("setting " + key + " holds a value that is not a text");
    out.push_back(item.as_text());
  }
  return out;
}

int64_t integer(const std::string& key) {
  Value v = value(key);
  // There is no conversion, so a whole number written as a real in JSON, such as 10.0, is
  // rejected.
  if (!v.is_int()) throw ConfigError("setting " + key + " is not an integer");
  return v.as_int();
}

bool boolean(const std::string& key) {
  Value v = value(key);
  if (!v.is_bool()) throw ConfigError("setting " + key + " is not a boolean");
  return v.as_bool();
}

}  // namespace audit::config
