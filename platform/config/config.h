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

// A missing key or a key of the wrong kind.
class ConfigError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Every known key with its default value.
AUDIT_EXPORT Map defaults();

// The current settings (defaults until set or loaded).
AUDIT_EXPORT std::shared_ptr<const Map> snapshot();
// Replaces all settings (keys absent from `settings` are absent afterwards).
AUDIT_EXPORT void set(Map settings);
// Defaults overlaid with `overrides`.
AUDIT_EXPORT void set_with_defaults(const Map& overrides);
// Current settings overlaid with `overrides`.
AUDIT_EXPORT void update(const Map& overrides);
// Defaults overlaid with a JSON object file; throws ConfigError on a file that
// cannot be read or is not a JSON object.
AUDIT_EXPORT void load_file(const std::string& path);
// Parses a JSON object text into settings (integers and reals kept apart).
AUDIT_EXPORT Map parse_json(const std::string& json_text);

// Typed reads of the current snapshot; ConfigError when missing or mistyped.
AUDIT_EXPORT Value value(const std::string& key);
AUDIT_EXPORT std::string text(const std::string& key);
AUDIT_EXPORT std::vector<std::string> text_list(const std::string& key);
AUDIT_EXPORT int64_t integer(const std::string& key);
AUDIT_EXPORT bool boolean(const std::string& key);

}  // namespace audit::config
