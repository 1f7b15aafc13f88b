#include "host/kit/address.h"

#include "common/text.h"
#include "common/url_split.h"
#include "host/kit/messages.h"
#include "request/http_client.h"

namespace audit::host {

namespace {

bool is_scheme_char(char c, bool first) {
  const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (first) return alpha;
  return alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// The scheme an address names, "" when none. "host:8080/..." names none:
// digits up to the end of the host part are a port, not a scheme's text.
std::string scheme_of(std::string_view url) {
  const size_t colon = url.find(':');
  if (colon == 0 || colon == std::string_view::npos) return "";
  for (size_t i = 0; i < colon; ++i) {
    if (!is_scheme_char(url[i], i == 0)) return "";
  }
  size_t digits = colon + 1;
  while (digits < url.size() && url[digits] >= '0' && url[digits] <= '9') ++digits;
  // A "\" before the query is read as "/": "host:8080\a.html" names a port too.
  if (digits > colon + 1 && (digits == url.size() || contains("/?#\\", url.substr(digits, 1)))) {
    return "";
  }
  return ascii_lower(url.substr(0, colon));
}

// A host and port lower-cased: in the Unicode form where that names the
// host IDNA names ("BÜCHER.test" is "bücher.test"), else in its ASCII letters
// alone, as a few letters lower-case to another name than IDNA maps them to
// ("İ", "ẞ").
std::string lower_host(std::string_view host_port) {
  std::string lowered = unicode_simple_lower(host_port);
  if (is_ascii(host_port) ||
      host_form(netloc_hostname(lowered)) == host_form(netloc_hostname(host_port))) {
    return lowered;
  }
  return ascii_lower(host_port);
}

}  // namespace

AddressReading read_audit_address(std::string_view text) {
  std::string url = trim_form(text);
  std::string scheme = scheme_of(url);
  if (scheme.empty()) {
    url = "http://" + url;
    scheme = "http";
  } else if (scheme != "http" && scheme != "https") {
    return {"", "only http and https addresses are audited, not \"" + scheme + ":\""};
  }
  // As browsers read it: "http://site.test\a" is "http://site.test/a".
  url = backslashes_as_slashes(url);
  try {
    url_split(url);
  } catch (const std::exception&) {
    return {"", "not an address: " + masked_address(url)};
  }
  const size_t start = url.find("//") == scheme.size() + 1 ? scheme.size() + 3 : url.size();
  const size_t end = std::min(url.find_first_of("/?#", start), url.size());
  const std::string netloc = url.substr(start, end - start);
  if (netloc_host(netloc).empty()) {
    return {"", "the address names no host: " + masked_address(url)};
  }
  // Most often a password whose "/", "?", "#" or "\" ended the host part.
  if (!port_is_number(netloc)) {
    return {"", "the address names a port that is not a number: " + masked_address(url)};
  }
  // The host is lower-cased where it stands, after any user information.
  const size_t at = netloc.rfind('@');
  const size_t host_start = at == std::string::npos ? 0 : at + 1;
  return {with_root_path(scheme + "://" + netloc.substr(0, host_start) +
                         lower_host(netloc.substr(host_start)) + url.substr(end)),
          ""};
}

std::string audit_address(std::string_view text) {
  AddressReading reading = read_audit_address(text);
  if (!reading.refusal.empty()) throw UsageError(reading.refusal);
  return std::move(reading.address);
}

std::string shown_address(std::string_view url) {
  // Most links need no requoting: one copy, as masking alone makes.
  return needs_requote(url) ? masked_address(requote_url(url)) : masked_address(url);
}

}  // namespace audit::host
