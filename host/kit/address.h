// The addresses a user gives siteaudit: one normal form for every command,
// and only http and https. Pure functions.
#pragma once

#include <string>
#include <string_view>

namespace audit::host {

// The address to audit: trimmed, "http://" put in front when it names no
// scheme ("site.test/a", "localhost:8080/"), scheme and host lower-cased (a
// host beyond ASCII in its Unicode form where that names the same host),
// an empty path given the root "/" and a "\" before the query read as "/"
// (user information, port, path and the rest kept as written). UsageError
// for another scheme than http or https ("ftp:", "file:", "javascript:",
// "mailto:"), for an address without a host and for one whose port is not a
// number (a password holding "/", "?", "#" or "\" ends the host part
// there); the reason never quotes a password.
std::string audit_address(std::string_view text);

// audit_address as a value, for lists that may refuse millions of entries:
// the address, or why `text` names none (the reason UsageError carries).
struct AddressReading {
  std::string address;  // "" when refused
  std::string refusal;  // "" when accepted
};
AddressReading read_audit_address(std::string_view text);

// An address as the crawl and the batch print it: in the form the fetch
// sends (requote_url: blanks, control bytes and bytes beyond ASCII
// percent-encoded outside the host), password masked.
std::string shown_address(std::string_view url);

}  // namespace audit::host
