// Stand-in for the host's configuration module: named settings read by name.
// The snapshot is immutable; set()/load_file() swap in a new one atomically,
// so any thread may read while the host (or a test) replaces it.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/export.h"
#include "common/value.h"

namespace audit::config {

// A missing key, a key of the wrong kind or out of its range, or a settings
// file that cannot be read. The message names the key, never a text value.
class ConfigError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Every known key with its default value.
AUDIT_EXPORT Map defaults();

// Checks each known key of `settings` against its kind and range; throws
// ConfigError for the first that fails. Returns one warning per unknown key
// (a misspelt key would otherwise go unnoticed). Absent keys are not checked.
AUDIT_EXPORT std::vector<std::string> check(const Map& settings);

// The current settings (defaults until set or loaded).
AUDIT_EXPORT std::shared_ptr<const Map> snapshot();
// Replaces all settings with exactly `settings`, unchecked: restores a
// snapshot, or puts a reader's own handling of a wrong value under test.
AUDIT_EXPORT void set(Map settings);
// `base` with each key of `overrides` set; with set(), an unchecked update.
AUDIT_EXPORT Map overlay(Map base, const Map& overrides);
// Defaults overlaid with `overrides`, checked first (ConfigError, nothing
// changed); returns the unknown-key warnings.
AUDIT_EXPORT std::vector<std::string> set_with_defaults(const Map& overrides);
// Current settings overlaid with `overrides`, checked like set_with_defaults.
AUDIT_EXPORT std::vector<std::string> update(const Map& overrides);

// A settings file holds at most this many bytes and nests at most this deep.
inline constexpr size_t kMaxFileBytes = 1 << 20;
inline constexpr int kMaxDepth = 64;

// Defaults overlaid with a JSON object file, checked like set_with_defaults;
// returns the warnings. Throws ConfigError, naming the file, for a file that
// cannot be read (with the system's reason), is larger than kMaxFileBytes, is
// not a JSON object, nests deeper than kMaxDepth or holds a wrong setting.
AUDIT_EXPORT std::vector<std::string> load_file(const std::string& path);
// Parses a JSON object text into settings (integers and reals kept apart; an
// integer beyond int64 becomes a real). Unchecked; ConfigError for a text
// that is not a JSON object or nests deeper than kMaxDepth.
AUDIT_EXPORT Map parse_json(const std::string& json_text);

// Typed reads of the current snapshot; ConfigError when missing or mistyped.
AUDIT_EXPORT Value value(const std::string& key);
AUDIT_EXPORT std::string text(const std::string& key);
AUDIT_EXPORT std::vector<std::string> text_list(const std::string& key);
AUDIT_EXPORT int64_t integer(const std::string& key);
AUDIT_EXPORT bool boolean(const std::string& key);

}  // namespace audit::config
