// The only file that speaks libcurl. A request runs on one easy handle,
// with its redirects (which share their cookies, as a browser's would). The
// plain client drops the handle afterwards; the session client keeps it for
// its open connections, resets every option and clears the cookies.
#include "request/http_client.h"

#include <curl/curl.h>
#include <errno.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <limits>
#include <mutex>
#include <new>

#include "common/text.h"
#include "common/url_split.h"
#include "config/config.h"
#include "request/resolver.h"

namespace audit {

namespace {

// libcurl's set-up, once per process; its result serves every later call.
CURLcode global_init_result() {
  static const CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT);
  return rc;
}

}  // namespace

void http_global_init() { global_init_result(); }

HttpSettings settings_from_config() {
  HttpSettings s;
  s.connect_timeout_s = config::integer("HTTP_CONNECT_TIMEOUT");
  s.timeout_s = config::integer("HTTP_TIMEOUT");
  s.companion_timeout_s = config::integer("HTTP_COMPANION_TIMEOUT");
  s.max_body = config::integer("HTTP_MAX_BODY");
  s.ca_file = config::text("CA_FILE");
  s.resolve = config::text_list("RESOLVE");
  s.resolve_only = config::boolean("RESOLVE_ONLY");
  return s;
}

namespace {
// A "\" too: no request line carries one raw (a link's path has none left).
bool requoted_byte(unsigned char c) { return c <= 0x20 || c == 0x7F || c >= 0x80 || c == '\\'; }
}  // namespace

bool needs_requote(std::string_view url) {
  // The host part has none of these bytes unless it is international, and
  // then requote_url leaves it as it is: a false "yes" costs one copy.
  for (unsigned char c : url) {
    if (requoted_byte(c)) return true;
  }
  return false;
}

std::string requote_url(std::string_view url) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Leave the host part alone: libcurl turns a non-ASCII name into its
  // IDNA form itself.
  size_t scheme_end = url.find("://");
  size_t host_end = 0;
  if (scheme_end != std::string_view::npos) {
    host_end = url.find_first_of("/?#", scheme_end + 3);
    if (host_end == std::string_view::npos) host_end = url.size();
  }
  std::string out(url.substr(0, host_end));
  for (unsigned char c : url.substr(host_end)) {
    if (requoted_byte(c)) {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

CookieTable parse_cookie_list(const std::vector<std::string>& lines) {
  CookieTable table;
  for (const std::string& line : lines) {
    // Netscape form: domain, tail match, path, secure, expires, name, value.
    std::vector<std::string> f;
    size_t start = 0;
    while (true) {
      size_t tab = line.find('\t', start);
      f.push_back(line.substr(start, tab == std::string::npos ? tab : tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    if (f.size() < 7) continue;
    Cookie c;
    c.domain = f[0];
    if (starts_with(c.domain, "#HttpOnly_")) {
      c.http_only = true;
      c.domain = c.domain.substr(10);
    }
    c.path = f[2];
    c.secure = f[3] == "TRUE";
    std::from_chars(f[4].data(), f[4].data() + f[4].size(), c.expires);
    c.name = f[5];
    c.value = f[6];
    table[c.domain][c.path].set(c.name, c);
  }
  return table;
}

void add_header_line(HeaderMap& headers, std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (starts_with(line, "HTTP/")) {
    // A new reply (a redirect hop, 100 Continue, a proxy's CONNECT answer).
    headers.clear();
    return;
  }
  size_t colon = line.find(':');
  if (line.empty() || colon == std::string_view::npos || colon == 0) return;
  headers.add(trim_ascii(line.substr(0, colon)), trim_ascii(line.substr(colon + 1)));
}

namespace {

struct CurlUrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;

// A part of a parsed address; none when the address has no such part.
std::optional<std::string> url_part(CURLU* u, CURLUPart part, unsigned int flags) {
  char* text = nullptr;
  const CURLUcode rc = curl_url_get(u, part, &text, flags);
  // libcurl 7.88 may hand back its copy of the host with a failed IDNA
  // conversion: free it whatever the result.
  std::unique_ptr<char, decltype(&curl_free)> owner(text, &curl_free);
  if (rc != CURLUE_OK || text == nullptr) return std::nullopt;
  return std::string(text);
}

// Where libcurl connects (a host it looks up, or an IP literal).
struct Endpoint {
  std::string host;  // in the form libcurl looks it up: IDNA, lower-cased
  int port = 0;
  bool literal = false;
};

// Reads `address` as libcurl reads it for a transfer, or with `is_proxy` as
// its proxy address (a guessed scheme, the proxy's default ports). Returns
// the refusal when libcurl would not take it, or it names port 0.
std::string read_endpoint(std::string_view address, bool is_proxy, Endpoint& out) {
  const std::string what = is_proxy ? "proxy address" : "address";
  CurlUrl u(curl_url());
  if (!u) throw std::bad_alloc();
  const std::string text(address);
  const CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, text.c_str(),
                                    CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME);
  if (rc != CURLUE_OK) return "malformed " + what + ": " + curl_url_strerror(rc);
  const std::optional<std::string> raw_host = url_part(u.get(), CURLUPART_HOST, 0);
  if (!raw_host || raw_host->empty()) return what + " without a host";
  // libcurl looks up an international name in its IDNA form.
  const std::optional<std::string> host = url_part(
      u.get(), CURLUPART_HOST, is_proxy ? CURLU_URLDECODE | CURLU_PUNYCODE : CURLU_PUNYCODE);
  if (!host) return "host " + *raw_host + " has no IDNA form libcurl can look up";
  std::optional<std::string> port =
      url_part(u.get(), CURLUPART_PORT, is_proxy ? 0 : CURLU_DEFAULT_PORT);
  if (port) {
    std::from_chars(port->data(), port->data() + port->size(), out.port);
  } else if (is_proxy) {
    const std::optional<std::string> scheme = url_part(u.get(), CURLUPART_SCHEME, 0);
    out.port = scheme && ascii_lower(*scheme) == "https" ? 443 : 1080;
  }
  if (out.port == 0) return what + " with port 0";
  out.host = ascii_lower(*host);
  out.literal = is_ip_literal(out.host);
  return "";
}

// Where libcurl connects for `url` through `proxy`, the hosts it hands its
// resolver, or why it must not be given them.
struct LookupPlan {
  Endpoint target;
  std::optional<Endpoint> proxy;
  std::vector<LookupName> names;  // IP literals left out
  int literals = 0;               // IP literals, which go to the resolver too
  std::string refusal;            // "" when the address may be sent

  const Endpoint& peer() const { return proxy ? *proxy : target; }
};

// A proxy address as libcurl reads it: its scheme ("http" when it names
// none, as libcurl guesses) and the address with that scheme.
struct ProxyForm {
  std::string scheme;
  std::string address;
};

ProxyForm proxy_form(std::string_view proxy) {
  const size_t sep = proxy.find("://");
  if (sep == std::string_view::npos) return {"http", std::string("http://").append(proxy)};
  return {ascii_lower(proxy.substr(0, sep)), std::string(proxy)};
}

LookupPlan plan_lookups(std::string_view url, const std::optional<std::string>& proxy) {
  LookupPlan plan;
  bool target_looked_up = true;
  if (proxy && !proxy->empty()) {
    const ProxyForm form = proxy_form(*proxy);
    const std::string& scheme = form.scheme;
    plan.proxy.emplace();
    plan.refusal = read_endpoint(form.address, true, *plan.proxy);
    if (!plan.refusal.empty()) return plan;
    // Through an HTTP(S), SOCKS4a or SOCKS5h proxy the target goes by name;
    // libcurl reads "socks" as SOCKS5.
    target_looked_up = scheme == "socks4" || scheme == "socks5" || scheme == "socks";
  }
  // The target is read even when the proxy looks it up: port 0 is refused.
  plan.refusal = read_endpoint(url, false, plan.target);
  if (!plan.refusal.empty()) return plan;
  auto look_up = [&plan](const Endpoint& e, bool is_proxy) {
    if (e.literal) {
      ++plan.literals;
    } else {
      plan.names.push_back({e.host, e.port, is_proxy});
    }
  };
  if (plan.proxy) look_up(*plan.proxy, true);
  if (target_looked_up) look_up(plan.target, false);
  return plan;
}

}  // namespace

std::string proxy_address_refusal(std::string_view proxy) {
  const ProxyForm form = proxy_form(proxy);
  static constexpr std::string_view kSchemes[] = {"http",    "https",  "socks",  "socks4",
                                                  "socks4a", "socks5", "socks5h"};
  if (std::find(std::begin(kSchemes), std::end(kSchemes), form.scheme) == std::end(kSchemes)) {
    // Named from the table, so the message lists what is accepted.
    std::string refusal = "proxy address with a scheme other than ";
    for (size_t i = 0; i < std::size(kSchemes); ++i) {
      if (i > 0) refusal += i + 1 == std::size(kSchemes) ? " or " : ", ";
      refusal += kSchemes[i];
    }
    return refusal;
  }
  Endpoint endpoint;
  const std::string refusal = read_endpoint(form.address, true, endpoint);
  // Never the text: a proxy's user information is a secret.
  if (starts_with(refusal, "host ")) return "proxy host without an IDNA form libcurl can look up";
  if (!refusal.empty()) return refusal;
  CurlUrl u(curl_url());
  if (!u) throw std::bad_alloc();
  curl_url_set(u.get(), CURLUPART_URL, form.address.c_str(),
               CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME);
  const std::optional<std::string> path = url_part(u.get(), CURLUPART_PATH, 0);
  if ((path && !path->empty() && *path != "/") || url_part(u.get(), CURLUPART_QUERY, 0) ||
      url_part(u.get(), CURLUPART_FRAGMENT, 0)) {
    return "proxy address with a path, query or fragment";
  }
  return "";
}

std::vector<LookupName> names_to_resolve(std::string_view url,
                                         const std::optional<std::string>& proxy) {
  LookupPlan plan = plan_lookups(url, proxy);
  if (!plan.refusal.empty()) throw HttpError(plan.refusal);
  return plan.names;
}

namespace {

// The lookups of one hop, with every rule applied: refused unless `url` is
// an http or https address with a host and a port other than 0 that
// libcurl reads as such (its proxy too) and, with RESOLVE_ONLY, every name
// libcurl would look up is pinned in the form it looks it up.
LookupPlan check_hop(std::string_view url, const std::optional<std::string>& proxy,
                     const HttpSettings& s) {
  LookupPlan refused;
  UrlParts parts;
  try {
    parts = url_split(url);
  } catch (const std::invalid_argument& e) {
    refused.refusal = std::string("malformed address: ") + e.what();
    return refused;
  }
  if (parts.scheme != "http" && parts.scheme != "https") {
    refused.refusal = "only http and https addresses are fetched";
    return refused;
  }
  // libcurl would take the path of "http:///path" for the host.
  if (netloc_host(parts.netloc).empty()) {
    refused.refusal = "address without a host";
    return refused;
  }
  LookupPlan plan = plan_lookups(url, proxy);
  if (!plan.refusal.empty() || !s.resolve_only) return plan;
  for (const LookupName& name : plan.names) {
    if (!pinned_address(s.resolve, name.host, name.port)) {
      plan.refusal =
          std::string(name.proxy ? "proxy host " : "host ") + name.host + " not in RESOLVE";
      break;
    }
  }
  return plan;
}

}  // namespace

std::string refusal_before_lookup(std::string_view url, const std::optional<std::string>& proxy,
                                  const HttpSettings& s) {
  return check_hop(url, proxy, s).refusal;
}

namespace {

// A refused option fails the request loudly: a request without its
// protocol restriction, certificate checks or limits must never go out.
template <typename T>
void set_option(CURL* h, CURLoption option, const char* name, T value) {
  const CURLcode rc = curl_easy_setopt(h, option, value);
  if (rc != CURLE_OK) {
    throw HttpError(std::string("libcurl refused ") + name + ": " + curl_easy_strerror(rc));
  }
}

template <typename T>
void get_info(CURL* h, CURLINFO info, const char* name, T* out) {
  const CURLcode rc = curl_easy_getinfo(h, info, out);
  if (rc != CURLE_OK) {
    throw HttpError(std::string("libcurl could not tell ") + name + ": " + curl_easy_strerror(rc));
  }
}

// The option's or the item's name goes into the error text.
#define SET_OPTION(h, option, value) set_option(h, option, #option, value)
#define GET_INFO(h, info, out) get_info(h, info, #info, out)

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;

struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

Slist make_slist(const std::vector<std::string>& items) {
  curl_slist* list = nullptr;
  for (const std::string& item : items) {
    curl_slist* grown = curl_slist_append(list, item.c_str());
    if (grown == nullptr) {
      curl_slist_free_all(list);
      throw std::bad_alloc();
    }
    list = grown;
  }
  return Slist(list);
}

// What the callbacks collect for one reply.
struct Transfer {
  std::string body;
  HeaderMap headers;
  size_t max_body = 0;
  bool keep_body = true;
  size_t dropped = 0;  // body bytes read and not kept
  bool too_big = false;
  // A callback could not keep what it was given: no exception crosses
  // libcurl's C frames, the transfer is ended and the send throws
  // std::bad_alloc once libcurl has returned.
  bool out_of_memory = false;
};

size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t bytes = size * n;
  if (t->body.size() + t->dropped + bytes > t->max_body) {
    t->too_big = true;
    return 0;  // aborts the transfer
  }
  if (!t->keep_body) {
    // Read to the end all the same, so the connection stays usable.
    t->dropped += bytes;
    return bytes;
  }
  try {
    t->body.append(data, bytes);
  } catch (const std::bad_alloc&) {
    t->out_of_memory = true;
    return 0;  // aborts the transfer
  }
  return bytes;
}

// libcurl calls it at least once a second while a transfer lasts, waits
// included; non-zero ends the transfer.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const std::stop_token*>(user)->stop_requested() ? 1 : 0;
}

size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  try {
    add_header_line(t->headers, std::string_view(data, size * n));
  } catch (const std::bad_alloc&) {
    t->out_of_memory = true;
    return 0;  // aborts the transfer
  }
  return size * n;
}

class CurlClient : public HttpClient {
 public:
  explicit CurlClient(bool keep_handle) : keep_handle_(keep_handle) {}
  Reply send(const HttpRequest& request, const HttpSettings& settings) override;

 private:
  const bool keep_handle_;
  std::mutex mu_;
  Easy handle_;                      // guarded by mu_; kept when keep_handle_
  std::vector<std::string> pinned_;  // guarded by mu_; pins in handle_'s name cache
};

// Sets the options that hold for every hop of one request.
void set_common_options(CURL* h, const HttpRequest& req, const HttpSettings& s, curl_slist* headers,
                        curl_slist* pins, char* error_buffer) {
  SET_OPTION(h, CURLOPT_NOSIGNAL, 1L);
  SET_OPTION(h, CURLOPT_ERRORBUFFER, error_buffer);
  // "" switches the proxy off and keeps http_proxy & co. from the environment.
  SET_OPTION(h, CURLOPT_PROXY, req.proxy ? req.proxy->c_str() : "");
  SET_OPTION(h, CURLOPT_NOPROXY, "");
  SET_OPTION(h, CURLOPT_HTTPHEADER, headers);
  // Decode gzip/deflate; our own Accept-Encoding header is what goes out.
  SET_OPTION(h, CURLOPT_ACCEPT_ENCODING, "");
  SET_OPTION(h, CURLOPT_COOKIEFILE, "");
  SET_OPTION(h, CURLOPT_FOLLOWLOCATION, 0L);
  SET_OPTION(h, CURLOPT_PROTOCOLS_STR, "http,https");
  SET_OPTION(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  SET_OPTION(h, CURLOPT_SSL_VERIFYPEER, 1L);
  SET_OPTION(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!s.ca_file.empty()) SET_OPTION(h, CURLOPT_CAINFO, s.ca_file.c_str());
  SET_OPTION(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(s.connect_timeout_s));
  if (pins != nullptr) SET_OPTION(h, CURLOPT_RESOLVE, pins);
  SET_OPTION(h, CURLOPT_WRITEFUNCTION, on_body);
  SET_OPTION(h, CURLOPT_HEADERFUNCTION, on_header);
}

void set_method(CURL* h, const std::string& method, const std::string& body) {
  if (method == "GET") {
    SET_OPTION(h, CURLOPT_HTTPGET, 1L);
  } else if (method == "POST") {
    SET_OPTION(h, CURLOPT_POST, 1L);
    SET_OPTION(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    SET_OPTION(h, CURLOPT_POSTFIELDS, body.c_str());
  } else {
    SET_OPTION(h, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
}

CookieTable read_cookies(CURL* h) {
  curl_slist* raw = nullptr;
  GET_INFO(h, CURLINFO_COOKIELIST, &raw);
  Slist owner(raw);
  std::vector<std::string> lines;
  for (curl_slist* l = raw; l != nullptr; l = l->next) lines.emplace_back(l->data);
  return parse_cookie_list(lines);
}

// libcurl's own bound for limits in seconds; beyond it the clock overflows.
constexpr int64_t kMaxLimitSeconds = std::numeric_limits<int>::max() / 1000;

// The total limit of a request, and the setting it comes from.
struct TotalLimit {
  int64_t seconds;
  const char* setting;
};

TotalLimit total_limit(const HttpRequest& req, const HttpSettings& s) {
  if (req.companion) return {s.companion_timeout_s, "HTTP_COMPANION_TIMEOUT"};
  return {s.timeout_s, "HTTP_TIMEOUT"};
}

std::string timed_out(const TotalLimit& total) {
  return "timed out after " + std::to_string(total.seconds) + " s (" + total.setting + ")";
}

// A limit that would overflow the clock, or a cap that would switch itself
// off, fails the request loudly.
void check_limits(const TotalLimit& total, const HttpSettings& s) {
  if (total.seconds < 1 || total.seconds > kMaxLimitSeconds) {
    throw HttpError(std::string(total.setting) + " must be 1 to " +
                    std::to_string(kMaxLimitSeconds) + " seconds, not " +
                    std::to_string(total.seconds));
  }
  if (s.max_body < 0) {
    throw HttpError("HTTP_MAX_BODY must be 0 or more bytes, not " + std::to_string(s.max_body));
  }
}

// What is known when libcurl gives up on a hop.
struct Failure {
  CURLcode rc;
  std::string detail;  // libcurl's error buffer, else the text of rc
  long os_errno;       // of the last connect attempt
  bool connected;
  bool tls_unfinished;  // connected for https, but the TLS handshake did not end
  long left_ms;         // of the total limit when the hop began
};

std::string where(const Endpoint& e) { return e.host + " port " + std::to_string(e.port); }

// libcurl's result in plain words, with the setting behind a limit.
std::string failure_reason(const Failure& f, const LookupPlan& plan, const TotalLimit& total,
                           const HttpSettings& s) {
  switch (f.rc) {
    case CURLE_COULDNT_CONNECT:
      switch (f.os_errno) {
        case ECONNREFUSED:
          return "connection refused by " + where(plan.peer());
        case ENETUNREACH:
          return "network unreachable for " + where(plan.peer());
        case EHOSTUNREACH:
          return "host unreachable: " + where(plan.peer());
        default:
          return "could not connect to " + where(plan.peer()) + ": " + f.detail;
      }
    case CURLE_OPERATION_TIMEDOUT:
      // libcurl's connect limit is the smaller of its own and the time left;
      // it covers the TLS handshake too.
      if (s.connect_timeout_s * 1000 < f.left_ms) {
        const std::string within =
            " within " + std::to_string(s.connect_timeout_s) + " s (HTTP_CONNECT_TIMEOUT)";
        if (!f.connected) return "could not connect to " + where(plan.peer()) + within;
        if (f.tls_unfinished) {
          return "connected to " + where(plan.peer()) + ", but the TLS handshake got no answer" +
                 within;
        }
      }
      return timed_out(total);
    case CURLE_PEER_FAILED_VERIFICATION:
      return "certificate not trusted: " + f.detail;
    case CURLE_SSL_CACERT_BADFILE:
      return "trusted certificates (CA_FILE " + s.ca_file + ") cannot be read: " + f.detail;
    case CURLE_SSL_CONNECT_ERROR:
      return "TLS handshake failed: " + f.detail;
    case CURLE_UNSUPPORTED_PROTOCOL:  // the scheme was checked: the reply is the fault
    case CURLE_WEIRD_SERVER_REPLY:
      return "not HTTP: " + f.detail;
    case CURLE_GOT_NOTHING:
      return "no reply: the server closed the connection without answering";
    case CURLE_PARTIAL_FILE:
      return "reply cut short: " + f.detail;
    case CURLE_RECV_ERROR:
      return "connection broken while receiving: " + f.detail;
    case CURLE_SEND_ERROR:
      return "connection broken while sending: " + f.detail;
    case CURLE_BAD_CONTENT_ENCODING:
      return "body cannot be decoded: " + f.detail;
    case CURLE_COULDNT_RESOLVE_HOST:
      return "could not resolve host " + plan.target.host;
    case CURLE_COULDNT_RESOLVE_PROXY:
      return "could not resolve proxy " + (plan.proxy ? plan.proxy->host : f.detail);
    case CURLE_URL_MALFORMAT:
      return "malformed address: " + f.detail;
    default:
      return f.detail;
  }
}

// With RESOLVE_ONLY every name libcurl may look up is pinned, so it starts
// its resolver for IP literals only; any other start is refused.
struct LookupGuard {
  int literals_left = 0;
  bool escaped = false;
};

int guard_lookup(void* /*resolver_state*/, void* /*reserved*/, void* data) {
  auto* guard = static_cast<LookupGuard*>(data);
  if (guard->literals_left > 0) {
    --guard->literals_left;
    return 0;
  }
  guard->escaped = true;
  return 1;  // no lookup
}

// A redirect target that is an http(s) or network-path address without a host.
bool names_no_host(std::string_view location) {
  const std::string l = trim_ascii(location);
  UrlParts p;
  try {
    p = url_split(l);
  } catch (const std::invalid_argument&) {
    return false;  // the next hop's check refuses it
  }
  const bool absolute =
      p.scheme == "http" || p.scheme == "https" || (p.scheme.empty() && starts_with(l, "//"));
  return absolute && netloc_host(p.netloc).empty();
}

// One request, its redirects included, on handle `h`.
Reply transfer(CURL* h, const HttpRequest& req, const HttpSettings& s,
               const std::vector<std::string>& pin_entries) {
  using Clock = std::chrono::steady_clock;
  const TotalLimit total = total_limit(req, s);
  check_limits(total, s);
  const auto deadline = Clock::now() + std::chrono::seconds(total.seconds);
  // Error texts never show a password of the address or the proxy, and mask
  // nothing but user information: a short password's letters stay in the
  // words. libcurl may quote the proxy whole ("Unsupported proxy scheme for
  // '...'"): its user information is masked wherever it stands, then any
  // other address's.
  const std::string url_userinfo = password_userinfo(req.url);
  const std::string proxy_userinfo =
      req.proxy ? password_userinfo(proxy_form(*req.proxy).address) : "";
  auto fail = [&](const std::string& message) -> HttpError {
    return HttpError(
        mask_password(hide_userinfo(hide_userinfo(message, url_userinfo), proxy_userinfo)));
  };

  std::vector<std::string> header_lines;
  for (const auto& [name, value] : req.headers) header_lines.push_back(name + ": " + value);
  // A body goes out at once, without waiting for "100 Continue".
  if (!req.body.empty()) header_lines.push_back("Expect:");
  Slist headers = make_slist(header_lines);
  Slist pins = make_slist(pin_entries);
  char error_buffer[CURL_ERROR_SIZE];
  set_common_options(h, req, s, headers.get(), pins.get(), error_buffer);
  const std::stop_token& stop = req.stop;
  if (stop.stop_possible()) {
    SET_OPTION(h, CURLOPT_XFERINFOFUNCTION, on_progress);
    SET_OPTION(h, CURLOPT_XFERINFODATA, &stop);
    SET_OPTION(h, CURLOPT_NOPROGRESS, 0L);
  }
  // No cookie of an earlier request goes out (a kept handle remembers them).
  SET_OPTION(h, CURLOPT_COOKIELIST, "ALL");

  std::string url = requote_url(req.url);
  std::string method = req.method;
  std::string body = req.body;
  std::vector<Reply> history;
  // The history keeps every hop's body, so the cap holds for all together.
  size_t body_bytes = 0;
  bool set_cookie_seen = false;
  LookupGuard guard;
  while (true) {
    const LookupPlan plan = check_hop(url, req.proxy, s);
    if (!plan.refusal.empty()) {
      throw fail(history.empty() ? plan.refusal
                                 : "redirect to " + url + " refused: " + plan.refusal);
    }
    // A second line behind the check: libcurl itself refuses to start a
    // lookup that the check should have refused.
    guard.literals_left = plan.literals;
    SET_OPTION(h, CURLOPT_RESOLVER_START_FUNCTION,
               s.resolve_only ? &guard_lookup : static_cast<curl_resolver_start_callback>(nullptr));
    SET_OPTION(h, CURLOPT_RESOLVER_START_DATA, &guard);
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) throw fail(timed_out(total));
    Transfer t;
    t.max_body = static_cast<size_t>(s.max_body) - body_bytes;
    t.keep_body = !req.discard_body;
    error_buffer[0] = '\0';
    SET_OPTION(h, CURLOPT_URL, url.c_str());
    set_method(h, method, body);
    SET_OPTION(h, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
    SET_OPTION(h, CURLOPT_WRITEDATA, &t);
    SET_OPTION(h, CURLOPT_HEADERDATA, &t);
    if (stop.stop_requested()) throw fail(kStoppedReason);
    const CURLcode rc = curl_easy_perform(h);
    if (t.out_of_memory || rc == CURLE_OUT_OF_MEMORY) throw std::bad_alloc();
    if (rc == CURLE_ABORTED_BY_CALLBACK && stop.stop_possible() && !t.too_big) {
      throw fail(kStoppedReason);
    }
    if (t.too_big) {
      throw fail("body over the " + std::to_string(s.max_body) + "-byte cap (HTTP_MAX_BODY)");
    }
    if (guard.escaped) {
      throw fail(std::string("a lookup outside RESOLVE was stopped: ") + error_buffer);
    }
    if (rc != CURLE_OK) {
      Failure f{rc,    error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(rc),
                0,     false,
                false, static_cast<long>(left.count())};
      GET_INFO(h, CURLINFO_OS_ERRNO, &f.os_errno);
      curl_off_t connect_us = 0, tls_us = 0;
      long local_port = 0;
      GET_INFO(h, CURLINFO_CONNECT_TIME_T, &connect_us);
      GET_INFO(h, CURLINFO_APPCONNECT_TIME_T, &tls_us);
      GET_INFO(h, CURLINFO_LOCAL_PORT, &local_port);
      // libcurl counts the connect time once the TLS handshake is done too;
      // the local port shows the connection was made before it.
      f.connected = connect_us > 0 || local_port > 0;
      f.tls_unfinished =
          f.connected && tls_us == 0 && iequals(std::string_view(url).substr(0, 6), "https:");
      throw fail(failure_reason(f, plan, total, s));
    }
    ReplyData d;
    long status = 0;
    GET_INFO(h, CURLINFO_RESPONSE_CODE, &status);
    d.status_code = status;
    body_bytes += t.body.size() + t.dropped;
    d.content = std::move(t.body);
    d.headers = std::move(t.headers);
    if (const std::string* type = d.headers.find("Content-Type")) d.encoding = charset_of(*type);
    // The jar starts empty, so it holds something only after a Set-Cookie.
    set_cookie_seen = set_cookie_seen || d.headers.contains("Set-Cookie");
    if (set_cookie_seen) d.cookies = read_cookies(h);

    char* location = nullptr;
    GET_INFO(h, CURLINFO_REDIRECT_URL, &location);
    if (!req.follow_redirects || location == nullptr || status < 300 || status >= 400) {
      d.history = std::move(history);
      return Reply(std::move(d));
    }
    const std::string next = location;
    // libcurl reads the path of "http:///x" as the host of its target.
    for (const std::string& raw : d.headers.values("Location")) {
      if (names_no_host(raw)) throw fail("redirect to " + raw + " refused: address without a host");
    }
    if (static_cast<int>(history.size()) >= s.max_redirects) {
      throw fail("too many redirects (more than " + std::to_string(s.max_redirects) + ")");
    }
    history.emplace_back(std::move(d));
    // As browsers do: 303, and 301/302 after a POST, go on with a bodiless GET.
    if (status == 303 || ((status == 301 || status == 302) && method == "POST")) {
      method = "GET";
      body.clear();
    }
    url = requote_url(next);
  }
}

// The pins as libcurl takes them: each name in the forms libcurl looks it up.
std::vector<std::string> curl_pins(const std::vector<std::string>& pins) {
  std::vector<std::string> out;
  for (const std::string& pin : pins) {
    for (std::string& entry : libcurl_pins(pin)) out.push_back(std::move(entry));
  }
  return out;
}

Reply CurlClient::send(const HttpRequest& req, const HttpSettings& s) {
  if (const CURLcode rc = global_init_result(); rc != CURLE_OK) {
    throw HttpError(std::string("libcurl could not be set up: ") + curl_easy_strerror(rc));
  }
  if (!keep_handle_) {
    Easy easy(curl_easy_init());
    if (!easy) throw HttpError("cannot make a libcurl handle");
    return transfer(easy.get(), req, s, curl_pins(s.resolve));
  }
  std::lock_guard<std::mutex> lock(mu_);
  if (!handle_) {
    handle_.reset(curl_easy_init());
    if (!handle_) throw HttpError("cannot make a libcurl handle");
  }
  // Pins stay in the handle's name cache: drop those the settings no longer
  // list. All listed ones go in again, as a request that failed before it
  // ran may not have loaded them.
  std::vector<std::string> entries;
  for (const std::string& old : pinned_) {
    if (std::find(s.resolve.begin(), s.resolve.end(), old) != s.resolve.end()) continue;
    for (const std::string& entry : libcurl_pins(old)) {
      if (!parse_resolve_pin(entry)) continue;
      // "-host:port", the host as libcurl was given it.
      const size_t start = entry.starts_with('+') ? 1 : 0;
      const size_t port_end = entry.find(':', entry.find(':', start) + 1);
      entries.push_back("-" + entry.substr(start, port_end - start));
    }
  }
  const std::vector<std::string> pins = curl_pins(s.resolve);
  entries.insert(entries.end(), pins.begin(), pins.end());
  pinned_ = s.resolve;
  // Every option goes back to its default after the request: the handle
  // must not point at this call's buffers.
  struct Reset {
    CURL* h;
    ~Reset() {
      // libcurl 7.88's reset forgets, without freeing, the cookie file list;
      // a null cookie file frees it (and drops the jar). Nothing to report
      // from a destructor: at worst the list leaks.
      (void)curl_easy_setopt(h, CURLOPT_COOKIEFILE, nullptr);
      curl_easy_reset(h);
    }
  } reset{handle_.get()};
  return transfer(handle_.get(), req, s, entries);
}

}  // namespace

std::shared_ptr<HttpClient> curl_client() {
  static const auto client = std::make_shared<CurlClient>(false);
  return client;
}

std::shared_ptr<HttpClient> curl_session_client() { return std::make_shared<CurlClient>(true); }

}  // namespace audit
