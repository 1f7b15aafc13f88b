/*
 * Declares --config and turns a settings file into a command's HTTP settings. The file is first
 * loaded into the config module and its warnings are printed. settings_from_config then reads the
 * result. Every failure becomes a CommandError with kExitSettings.
 */
#include "host/kit/settings.h"

#include "config/config.h"
#include "host/kit/messages.h"
#include "host/kit/options.h"

namespace audit::host {

void add_config_option(OptionParser& parser, std::string* path) {
  parser.value("--config", "FILE", "settings file, a JSON object over the built-in defaults", path);
}

HttpSettings load_settings(const std::string& path) {
  std::vector<std::string> warnings;
  try {
    // With no path nothing is loaded and the built-in defaults stay.
    if (!path.empty()) warnings = config::load_file(path);
  } catch (const std::exception& e) {
    throw CommandError(kExitSettings, std::string("settings: ") + e.what());
  }
  // A misspelt key is otherwise silently ignored; the command goes on.
  for (const std::string& warning : warnings) say("warning: " + warning);
  try {
    return settings_from_config();
  } catch (const std::exception& e) {
    settings_failed("the request settings", e);
  }
}

void settings_failed(const std::string& what, const std::exception& error) {
  throw CommandError(kExitSettings, "settings: " + what + ": " + error.what());
}

}  // namespace audit::host
