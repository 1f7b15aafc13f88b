// The HTTP layer under Request: one request in, one Reply out, or an
// HttpError. The libcurl clients are the only code that touches libcurl. No
// cookie carries over from one request to the next; a session client keeps
// its connections open for the next request. Thread-safe: one client may
// serve several threads (a session client one at a time).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/export.h"
#include "request/reply.h"

namespace audit {

// Request header fields, sent in this order.
using HeaderList = std::vector<std::pair<std::string, std::string>>;

// A failed request (no reply). The text never shows a password.
class HttpError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The limits and name pins every request obeys; see settings_from_config().
struct HttpSettings {
  int64_t connect_timeout_s = 10;
  int64_t timeout_s = 60;                 // whole request, redirects included
  int64_t companion_timeout_s = 10;       // the same for a companion request
  int64_t max_body = 16LL * 1024 * 1024;  // decoded body bytes, redirects included
  std::string ca_file;                    // "" -> the library's default bundle
  std::vector<std::string> resolve;       // "host:port:address"
  bool resolve_only = false;              // names not in `resolve` fail at once
  int max_redirects = 20;
};

struct HttpRequest {
  std::string method = "GET";
  std::string url = {};
  HeaderList headers = {};
  std::string body = {};                  // sent when not empty (POST)
  std::optional<std::string> proxy = {};  // none: no proxy, environment ignored
  bool follow_redirects = false;          // http(s) targets only, up to max_redirects
  // A request beside the page (site files, services, the www twin): its
  // total limit is companion_timeout_s, so that a stalling companion cannot
  // hold the audit for the page's own limit.
  bool companion = false;
  // The body is read and counted against the cap, but not kept: the reply's
  // content is empty (a check that wants the status alone).
  bool discard_body = false;
  // Once a stop is requested the request fails (HttpError kStoppedReason)
  // instead of being sent or waited for: one not yet begun at once, one under
  // way within about a second, whatever the settings' time limits.
  std::stop_token stop = {};
};

// The text of a request failed by its stop.
inline constexpr char kStoppedReason[] = "stopped";

// HTTP_CONNECT_TIMEOUT, HTTP_TIMEOUT, HTTP_COMPANION_TIMEOUT, HTTP_MAX_BODY,
// CA_FILE, RESOLVE and RESOLVE_ONLY from the current configuration.
AUDIT_EXPORT HttpSettings settings_from_config();

class AUDIT_EXPORT HttpClient {
 public:
  virtual ~HttpClient() = default;
  // A reply with any status code; HttpError when no reply arrives.
  virtual Reply send(const HttpRequest& request, const HttpSettings& settings) = 0;
};

// The libcurl client with a fresh handle per request (process-wide, stateless).
AUDIT_EXPORT std::shared_ptr<HttpClient> curl_client();
// A libcurl client that keeps one handle, so that its requests reuse open
// connections. Cookies never carry over: each request starts without any.
AUDIT_EXPORT std::shared_ptr<HttpClient> curl_session_client();

// One-time libcurl set-up; safe to call any number of times from any thread.
AUDIT_EXPORT void http_global_init();

// Percent-encodes blanks, control bytes, "\" and bytes >= 0x80 outside the
// host part of an address; "%XX" already there stays as it is.
AUDIT_EXPORT std::string requote_url(std::string_view url);
// Whether requote_url would change `url` (read as one pass over the bytes:
// most addresses are plain ASCII and need no copy).
AUDIT_EXPORT bool needs_requote(std::string_view url);

// The cookie table of libcurl's cookie list (Netscape lines: domain, tail
// match, path, secure, expires, name, value; "#HttpOnly_" before the domain).
AUDIT_EXPORT CookieTable parse_cookie_list(const std::vector<std::string>& lines);

// A host name that libcurl looks up, with the port it looks it up for.
struct LookupName {
  std::string host;  // as libcurl looks it up: IDNA form, lower-cased
  int port = 0;
  bool proxy = false;  // the proxy's name, not the target's
  friend bool operator==(const LookupName&, const LookupName&) = default;
};

// The names libcurl looks up to send a request for `url` through `proxy`
// ("" is no proxy), read by libcurl's own address parser: the target's
// without a proxy; the proxy's alone for an HTTP(S), SOCKS4a or SOCKS5h
// proxy, which reaches the target by name; the proxy's and the target's for
// SOCKS4 and SOCKS5 ("socks://" too), whose targets libcurl resolves itself.
// Ports default as libcurl's do: 80 or 443 for a target, 1080 for a proxy
// (443 for an https:// one). IP literals are left out. Throws HttpError for an address
// libcurl would not take, one without a host or with port 0, and a host
// without an IDNA form.
AUDIT_EXPORT std::vector<LookupName> names_to_resolve(std::string_view url,
                                                      const std::optional<std::string>& proxy);

// Why `proxy` is not a proxy address libcurl takes, in words that never
// repeat its text (it may hold a password): a scheme libcurl has no proxy
// for (none is http), a malformed address, no host, port 0, or a path, query
// or fragment. "" for a proxy address.
AUDIT_EXPORT std::string proxy_address_refusal(std::string_view proxy);

// Why `url` (through `proxy`) must not be handed to libcurl, checked before
// any name lookup and at every redirect: not http or https; no host (libcurl
// would look up the path of "http:///path"); port 0; not an address libcurl
// reads; or, with RESOLVE_ONLY, a name libcurl would look up (in its IDNA
// form) that `resolve` does not pin. "" when it may be sent.
AUDIT_EXPORT std::string refusal_before_lookup(std::string_view url,
                                               const std::optional<std::string>& proxy,
                                               const HttpSettings& settings);

// Adds one received header line to `headers`; a status line starts a new
// reply and clears them.
AUDIT_EXPORT void add_header_line(HeaderMap& headers, std::string_view line);

}  // namespace audit
