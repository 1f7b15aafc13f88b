#include "host/crawl_policy.h"

#include "common/text.h"
#include "request/http_client.h"

namespace audit::host {
namespace {

bool is_scheme(std::string_view s) {
  if (s.empty()) return false;
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!alpha(s[0])) return false;
  for (char c : s) {
    if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// The scheme an address names ("" when none): letters, digits, "+-." before "://".
std::string_view scheme_of(std::string_view address) {
  const size_t at = address.find("://");
  if (at == std::string_view::npos || !is_scheme(address.substr(0, at))) return {};
  return address.substr(0, at);
}

// The port as compared: a scheme's default port counts as none, and a
// number is compared by its value ("080" is 80).
std::string compared_port(const SiteAddress& a) {
  std::string port = a.port;
  const bool digits = !port.empty() && port.find_first_not_of("0123456789") == std::string::npos;
  if (digits) {
    const size_t first = port.find_first_not_of('0');
    port = first == std::string::npos ? "0" : port.substr(first);
  }
  if ((a.scheme == "http" && port == "80") || (a.scheme == "https" && port == "443")) return "";
  return port;
}

bool is_web(const SiteAddress& a) { return a.scheme == "http" || a.scheme == "https"; }

// One key for the forms of one address (RFC 3986, 6.2.3): the default port
// and an empty path are the same as none and "/". User information does not
// make another page: links are resolved without the start's.
std::string same_address_key(const SiteAddress& a) {
  const std::string port = compared_port(a);
  const bool no_path = a.rest.empty() || a.rest[0] == '?';
  return a.scheme + "://" + a.host + (port.empty() ? "" : ":" + port) + (no_path ? "/" : "") +
         a.rest;
}

}  // namespace

std::string SiteAddress::text() const {
  return scheme + "://" + userinfo + host + (port.empty() ? "" : ":" + port) + rest;
}

std::optional<SiteAddress> parse_site_address(std::string_view address) {
  address = address.substr(0, address.find('#'));
  const std::string_view scheme = scheme_of(address);
  if (scheme.empty()) return std::nullopt;
  SiteAddress a;
  a.scheme = ascii_lower(scheme);
  std::string_view rest = address.substr(scheme.size() + 3);
  const size_t authority_end = rest.find_first_of("/?");
  std::string_view authority = rest.substr(0, authority_end);
  a.rest = authority_end == std::string_view::npos ? "" : rest.substr(authority_end);
  const size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    a.userinfo = authority.substr(0, at + 1);
    authority.remove_prefix(at + 1);
  }
  // An IPv6 literal keeps its colons inside the brackets.
  const size_t host_end = authority.starts_with('[') ? authority.find(']') : 0;
  if (host_end == std::string_view::npos) return std::nullopt;
  const size_t colon = authority.find(':', host_end);
  a.host = ascii_lower(authority.substr(0, colon));
  if (colon != std::string_view::npos) a.port = authority.substr(colon + 1);
  if (a.host.empty()) return std::nullopt;
  return a;
}

Frontier::Frontier(const std::string& start, int64_t max_pages)
    : start_(parse_site_address(start).value_or(SiteAddress{})), max_pages_(max_pages) {
  queued_.push_back(start);
  seen_.insert(same_address_key(start_));
}

std::optional<std::string> Frontier::offer(std::string_view link) {
  if (max_pages_ > 0 && static_cast<int64_t>(queued_.size()) >= max_pages_) return std::nullopt;
  // Compared and queued as the fetch sends it: "/a b" is "/a%20b".
  std::string requoted;
  if (needs_requote(link)) link = requoted = requote_url(link);
  // A key is its own key and passes the host and port tests, so a link that
  // is a queued address's key (the common case: a site's links repeat on
  // every page) is answered without taking it apart.
  if (seen_.find(link.substr(0, link.find('#'))) != seen_.end()) return std::nullopt;
  std::optional<SiteAddress> a = parse_site_address(link);
  if (!a || !is_web(*a) || !a->userinfo.empty() || a->host != start_.host ||
      compared_port(*a) != compared_port(start_)) {
    return std::nullopt;
  }
  if (!seen_.insert(same_address_key(*a)).second) return std::nullopt;
  queued_.push_back(a->text());
  return queued_.back();
}

}  // namespace audit::host
