// What siteaudit tells its user on standard error: one line per message,
// "siteaudit: " first, a password in any address masked, control
// characters escaped (a message may quote page or reply text).
// Thread rule: say() writes each message with one call, from any thread.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "host/kit/exit_status.h"

namespace audit::host {

// Writes "siteaudit: " + the message, masked and escaped, + "\n" to stderr.
void say(std::string_view message);

// An address as messages and outputs show it: masked as every log line is
// (mask_password), "user:***@" for user information with a password,
// whatever characters the password holds, and for an address it carries.
std::string masked_address(std::string_view url);

// What a command says of an address that answers with a redirect (`status`,
// its `location` as sent): "SUBJECT redirects (301); VERB its target
// instead: TARGET" when siteaudit would fetch the target, else that it names
// an address that is not http or https, or none (redirect_clause).
std::string redirect_message(std::string_view subject, int64_t status, std::string_view url,
                             std::string_view location, std::string_view verb);

// Ends a command with `status` after say(message). The dispatcher catches it;
// a command throws it only while no worker thread runs.
class CommandError : public std::runtime_error {
 public:
  CommandError(ExitStatus status, const std::string& message)
      : std::runtime_error(message), status_(status) {}
  ExitStatus status() const { return status_; }

 private:
  ExitStatus status_;
};

// A wrong command line: exit 64 with the reason and the command's usage.
class UsageError : public CommandError {
 public:
  explicit UsageError(const std::string& reason) : CommandError(kExitUsage, reason) {}
};

}  // namespace audit::host
