// Settings for a command: the built-in defaults, or a JSON settings file
// over them. Call before any worker exists.
#pragma once

#include <string>

#include "request/http_client.h"

namespace audit::host {

class OptionParser;

// Declares --config FILE, the same for every command.
void add_config_option(OptionParser& parser, std::string* path);

// Loads `path` (nothing to do for "") and returns the limits and name pins
// every request of the command obeys: the host reads them here once and
// hands them to its workers, which hand them to every client. CommandError
// with status 78 and "settings: <reason>" when the file cannot be read or
// used.
HttpSettings load_settings(const std::string& path);

// CommandError 78 "settings: <what>: <reason>" for a failure while the
// settings are put to use (a worker constructor refusing a value, say).
[[noreturn]] void settings_failed(const std::string& what, const std::exception& error);

}  // namespace audit::host
