// Request: every HTTP request of the audit engine. One object holds one page
// address at a time, fetches the page without following redirects, the
// site's /robots.txt and /favicon.ico, the host's address and the outside
// services' replies, and keeps what it got in its public attributes.
// Thread rule: an object is used by one thread at a time; objects may be
// made and used on many threads at once.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "common/export.h"
#include "common/log.h"
#include "common/url_split.h"
#include "common/value.h"
#include "request/http_client.h"
#include "request/reply.h"
#include "request/resolver.h"

namespace audit {

// The network a Request talks through; the defaults are libcurl and the
// operating system's resolver. Tests pass doubles.
struct RequestEnv {
  std::shared_ptr<HttpClient> http;          // nullptr -> a libcurl client of its own
  std::shared_ptr<const Resolver> resolver;  // nullptr -> getaddrinfo
};

class AUDIT_EXPORT Request : public Logging {
 public:
  // Reads USERAGENTS (each entry turned to text) and draws this object's
  // User-Agent; throws config::ConfigError when the list is missing or not a
  // list and std::invalid_argument when it is empty. Every request the
  // object sends, and its name lookup, obey `settings` for its whole life;
  // without them, those of the configuration as it is now.
  Request();
  explicit Request(RequestEnv env);
  Request(RequestEnv env, HttpSettings settings);

  std::vector<std::string> useragents;
  HeaderList custom_headers;  // Accept, Accept-Encoding, Accept-Language, User-Agent
  // The proxy map ("http" and "https" to the same proxy address), or none.
  std::optional<OrderedMap<std::string>> proxy;
  std::string url;
  std::optional<UrlParts> parsed_url;  // read through .value(): throws while unset
  std::string netloc;
  std::string scheme;
  std::string robots_url;
  std::string favicon_url;
  std::string alexa_url;
  std::string plusone_url;
  std::string twitter_url;
  Reply response;
  Reply robots_response;
  Reply favicon_response;
  Reply alexa_response;
  Reply facebook_response;
  Reply plusone_response;
  Reply twitter_response;
  Value status_code = Value("");  // then the integer status code
  Value encoding = Value("");     // then the charset text, or none
  HeaderMap headers;
  Value cookies = Value(List{});  // then the cookie table, or "None"
  std::vector<Reply> history;
  std::string text;  // body bytes
  std::string ip = "0.0.0.0";
  std::string geolocalization;
  // When set, get_url is a companion request too (the www twin check): its
  // total limit is the companion one instead of the page's.
  bool companion = false;
  // When set, get_url reads the body without keeping it: the reply's content
  // is empty (the www twin check wants the status alone).
  bool discard_body = false;

  // Stores the address, with "http://" in front unless it begins with
  // "http://" or "https://" (exact, case-sensitive), and its parts.
  void set_url(const std::string& url);
  // A value replaces the proxy map; none keeps the proxy already set.
  void set_proxy(std::optional<std::string> proxy);

  // The host's IPv4 address (pinned names from the settings' pins); `ip`
  // unchanged on failure ("0.0.0.0" at first).
  std::string get_ip();
  // The limits and name pins this object's requests obey.
  const HttpSettings& http_settings() const { return settings_; }
  // The geolocation service's answer for `ip`, trimmed, with IPINFODB_KEY
  // masked as "***"; unchanged on failure or while the service is switched
  // off (GEOLOCATION_HOST empty).
  std::string get_geolocalization(std::stop_token stop = {});

  // Fetches `url` (no redirect following, through the proxy when set).
  // Returns the reply, or no reply when the fetch failed. Every request
  // below ends, failed, once `stop` is requested (kStoppedReason).
  Reply get_url(std::stop_token stop = {});
  // Whether the last get_url got a reply of its own.
  bool last_get_url_succeeded() const { return response.has_reply(); }
  // Why the last get_url got no reply, in plain words ("connection refused
  // by HOST port N", "timed out after N s (HTTP_TIMEOUT)", "certificate not
  // trusted: ...", "host NAME not in RESOLVE", ...), password masked; ""
  // after a reply.
  const std::string& last_error() const { return last_error_; }

  // Site files and services: redirects followed, no proxy, the companion
  // time limit (HTTP_COMPANION_TIMEOUT). Each returns the
  // stored reply; after a failure, or with the service's address setting
  // empty, the earlier one (no reply at first).
  Reply get_robots(std::stop_token stop = {});
  // favicon_url when the site serves an icon, otherwise "None".
  std::string get_favicon(std::stop_token stop = {});
  Reply get_alexa(std::stop_token stop = {});
  Reply get_facebook(std::stop_token stop = {});
  Reply get_twitter(std::stop_token stop = {});
  Reply get_plusone(std::stop_token stop = {});
  // The reply of the profile's "/about" page; not stored. Lets a failure
  // before the reply (a non-http(s) address included) through after its
  // error line.
  Reply get_googleplus(const std::string& url, std::stop_token stop = {});

  // Copy a field of `response` into the attribute of the same name and
  // return it; on failure (no reply) the attribute is returned unchanged.
  Value get_status_code();
  Value get_encoding();
  HeaderMap get_headers();
  Value get_cookies();  // the table, or "None" when it is empty
  std::vector<Reply> get_history();
  std::string get_text();

 private:
  // Sends one site-file or service request with the header set, no proxy,
  // redirects followed, under the companion time limit.
  Reply fetch_followed(const std::string& address, std::stop_token stop,
                       const std::string& method = "GET", const std::string& body = "");
  struct ServiceCall {
    std::string url;
    std::string body;  // not empty: sent as a JSON POST
  };
  // One outside-service request under its catch-all; an empty address
  // setting switches the service off.
  Reply call_service(const std::string& name, const char* api_setting, std::stop_token stop,
                     Reply& stored, std::string* stored_url,
                     const std::function<ServiceCall(const std::string& api)>& build);

  std::shared_ptr<HttpClient> http_;
  std::shared_ptr<const Resolver> resolver_;
  HttpSettings settings_;
  std::string last_error_;
};

}  // namespace audit
