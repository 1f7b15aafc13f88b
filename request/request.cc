/*
 * Implements Request. The constructor fixes the HTTP client, resolver, settings and header set for
 * the object's life, set_url stores an address and its parts, and get_url fetches it into
 * response. The get_ accessors then copy fields of response into public attributes. get_url also
 * sets netloc and scheme, which the site-file requests build on, and get_ip fills ip, which
 * get_geolocalization sends. Each step runs inside guarded under its own error prefix;
 * get_googleplus uses guarded_rethrow, which passes a failure on.
 */
#include "request/request.h"

#include <new>
#include <random>
#include <stdexcept>

#include "common/guard.h"
#include "common/text.h"
#include "config/config.h"
#include "request/addresses.h"

namespace audit {

namespace {

// One engine per thread: objects are made on several worker threads at once.
size_t draw_index(size_t n) {
  // The engine is seeded once per thread from random_device. n must be at least 1, which the
  // constructor's empty check ensures before its one draw.
  thread_local std::mt19937_64 engine{std::random_device{}()};
  return std::uniform_int_distribution<size_t>(0, n - 1)(engine);
}

// A proxy address without "//" ("user:pass@host:port") is one host part as
// a whole: masked as such, a blank in its password included.
std::string masked_proxy(const std::string& address) {
  if (contains(address, "//")) return mask_password(address);
  return mask_password("//" + address).substr(2);
}

}  // namespace

Request::Request() : Request(RequestEnv{}) {}

Request::Request(RequestEnv env) : Request(std::move(env), settings_from_config()) {}

Request::Request(RequestEnv env, HttpSettings settings)
    // One kept handle per object: a crawl's pages reuse their connection.
    : http_(env.http ? std::move(env.http) : curl_session_client()),
      resolver_(env.resolver ? std::move(env.resolver) : system_resolver()),
      settings_(std::move(settings)) {
  // USERAGENTS is read at each construction. A value that is not a list throws ConfigError before
  // the empty check, so the header set is built only from a list with at least one entry.
  const Value agents = config::value("USERAGENTS");
  if (!agents.is_list()) throw config::ConfigError("setting USERAGENTS is not a list");
  for (const Value& agent : agents.as_list()) useragents.push_back(to_text(agent));
  if (useragents.empty()) throw std::invalid_argument("USERAGENTS is empty");
  // The User-Agent is drawn once, so every request of this object sends the same one.
  custom_headers = {
      {"Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,image/webp,*/*;q=0.8"},
      {"Accept-Encoding", "gzip,deflate,sdch"},
      {"Accept-Language", "pl-PL,pl;q=0.8,en-US;q=0.6,en;q=0.4"},
      {"User-Agent", useragents[draw_index(useragents.size())]},
  };
}

void Request::set_url(const std::string& address) {
  std::string stored = address;
  guarded(*this, "Request - Error during setting url, ", [&] {
    if (!starts_with(address, "http://") && !starts_with(address, "https://")) {
      stored = "http://" + address;
    }
    parsed_url = url_split(stored);
    log("info", "Request - Url set", mask_password(stored));
  });
  url = stored;
}

void Request::set_proxy(std::optional<std::string> address) {
  guarded(*this, "Request - Error during setting proxy, ", [&] {
    // Both schemes map to the same address. With none, the old map stays, and the log line records
    // an empty value.
    if (address) proxy = OrderedMap<std::string>{{"http", *address}, {"https", *address}};
    log("info", "Request - Proxy set", address ? Value(masked_proxy(*address)) : Value());
  });
}

Reply Request::get_url(std::stop_token stop) {
  // A failed fetch must never hand back the previous page's reply.
  response = Reply();
  last_error_.clear();
  guarded(*this, "Request - Error during getting url, ", [&] {
    HttpRequest r;
    r.url = url;
    r.headers = custom_headers;
    r.companion = companion;
    r.discard_body = discard_body;
    r.stop = std::move(stop);
    if (proxy) {
      // The map's entry for the address's scheme; both hold the same proxy.
      const std::string* p = proxy->find(starts_with(url, "https://") ? "https" : "http");
      if (p != nullptr) r.proxy = *p;
    }
    // The reason is saved, with the password masked, before the rethrow, so last_error() explains
    // an empty response; the exception still reaches guarded.
    try {
      response = http_->send(r, settings_);
    } catch (...) {
      last_error_ = mask_password(current_error_text());
      throw;
    }
    // netloc and scheme change only after a successful send.
    const UrlParts& parts = parsed_url.value();
    netloc = parts.netloc;
    scheme = parts.scheme;
    log("info", "Request - Get url", mask_password(url));
  });
  return response;
}

Value Request::get_status_code() {
  guarded(*this, "Request - Error during getting status code, ", [&] {
    // status_code() throws on no reply before the assignment happens, so the attribute keeps its
    // old value.
    status_code = Value(response.status_code());
    log("info", "Request - Get status code", status_code);
  });
  return status_code;
}

Value Request::get_encoding() {
  guarded(*this, "Request - Error during getting encoding, ", [&] {
    const auto& e = response.encoding();
    encoding = e ? Value(*e) : Value();
    log("info", "Request - Get encoding", encoding);
  });
  return encoding;
}

HeaderMap Request::get_headers() {
  guarded(*this, "Request - Error during getting headers, ", [&] {
    headers = response.headers();
    log("info", "Request - Get headers", headers.to_value());
  });
  return headers;
}

Value Request::get_cookies() {
  guarded(*this, "Request - Error during getting cookies, ", [&] {
    const CookieTable& table = response.cookies();
    // An empty table is stored as the text "None", not as an empty table.
    cookies = table.empty() ? Value("None") : Value(table);
    log("info", "Request - Get cookies", cookies);
  });
  return cookies;
}

std::vector<Reply> Request::get_history() {
  guarded(*this, "Request - Error during getting history, ", [&] {
    history = response.history();
    List printed;
    for (const Reply& r : history) printed.emplace_back(reply_to_text(r));
    log("info", "Request - Get history", Value(std::move(printed)));
  });
  return history;
}

std::string Request::get_text() {
  guarded(*this, "Request - Error during getting text, ", [&] {
    // These are the raw body bytes with no charset decoding, unlike Reply::text().
    text = response.content();
    log("info", "Request - Get text", Value(text.size()));
  });
  return text;
}

// ---- Site files and outside services ----

Reply Request::fetch_followed(const std::string& address, std::stop_token stop,
                              const std::string& method, const std::string& body) {
  HttpRequest r;
  r.method = method;
  r.url = address;
  r.headers = custom_headers;
  // The JSON Content-Type is added only when there is a body, after the object's own headers.
  if (!body.empty()) r.headers.emplace_back("Content-Type", "application/json");
  r.body = body;
  r.follow_redirects = true;
  // companion selects the companion time limit. r carries no proxy, so none is used.
  r.companion = true;
  r.stop = std::move(stop);
  return http_->send(r, settings_);
}

Reply Request::get_robots(std::stop_token stop) {
  // The address is rebuilt outside guarded, so it follows the current scheme and netloc even when
  // the fetch fails and robots_response keeps its earlier reply.
  robots_url = site_file_url(scheme, netloc, "/robots.txt");
  guarded(*this, "Request - Error during getting robots, ", [&] {
    robots_response = fetch_followed(robots_url, stop);
    log("info", "Request - Get robots", mask_password(robots_url));
  });
  return robots_response;
}

std::string Request::get_favicon(std::stop_token stop) {
  std::string result = "None";
  favicon_url = site_file_url(scheme, netloc, "/favicon.ico");
  guarded(*this, "Request - Error during getting favicon, ", [&] {
    favicon_response = fetch_followed(favicon_url, stop);
    // at() throws std::out_of_range when the reply has no Content-Type. Then result stays "None",
    // while favicon_response already holds the reply.
    if (favicon_response.status_code() == 200 &&
        is_image_type(favicon_response.headers().at("content-type"))) {
      result = favicon_url;
    }
    log("info", "Request - Get favicon", mask_password(result));
  });
  return result;
}

Reply Request::call_service(const std::string& name, const char* api_setting, std::stop_token stop,
                            Reply& stored, std::string* stored_url,
                            const std::function<ServiceCall(const std::string& api)>& build) {
  guarded(*this, "Request - Error during getting " + name + ", ", [&] {
    // The setting is read at each call, so a service can be switched off without a new object.
    std::string api = config::text(api_setting);
    if (api.empty()) {
      // Switched off by its settings: nothing is sent, the reply stays.
      log("info", "Request - Get " + name, "service switched off");
      return;
    }
    ServiceCall call = build(api);
    // The address is kept before sending, so it names the attempt even when the fetch fails.
    if (stored_url != nullptr) *stored_url = call.url;
    // A body turns the call into a POST. stored changes only when the fetch returns.
    stored = fetch_followed(call.url, stop, call.body.empty() ? "GET" : "POST", call.body);
    log("info", "Request - Get " + name, reply_to_text(stored));
  });
  return stored;
}

Reply Request::get_alexa(std::stop_token stop) {
  return call_service(
      "alexa", "ALEXA_API", std::move(stop), alexa_response, &alexa_url, [&](const auto& api) {
        // The address is built from parsed_url, not from netloc, so it works before get_url but
        // throws when set_url never ran.
        return ServiceCall{api + netloc_without_userinfo(parsed_url.value().netloc), ""};
      });
}

Reply Request::get_facebook(std::stop_token stop) {
  return call_service(
      "facebook", "FACEBOOK_API", std::move(stop), facebook_response, nullptr,
      [&](const auto& api) {
        return ServiceCall{api + netloc_without_userinfo(parsed_url.value().netloc), ""};
      });
}

Reply Request::get_twitter(std::stop_token stop) {
  // The page address is one query value: "&" or "#" in it must not change
  // the service's request.
  return call_service("twitter", "TWITTER_API", std::move(stop), twitter_response, &twitter_url,
                      [&](const auto& api) {
                        return ServiceCall{api + encode_query_value(strip_userinfo(url)), ""};
                      });
}

Reply Request::get_plusone(std::stop_token stop) {
  return call_service("plusone", "PLUSONE_API", std::move(stop), plusone_response, &plusone_url,
                      [&](const auto& api) {
                        // The key goes into the POST body, not into the address.
                        std::string payload =
                            plusone_payload(strip_userinfo(url), config::text("PLUSONE_KEY"));
                        return ServiceCall{api, std::move(payload)};
                      });
}

std::string Request::get_ip() {
  guarded(*this, "Request - Error during getting ip, ", [&] {
    // netloc here is the one set by the last successful get_url.
    ip = resolve_host(netloc_host(netloc), settings_.resolve, settings_.resolve_only, *resolver_);
    log("info", "Request - Get ip", ip);
  });
  return ip;
}

std::string Request::get_geolocalization(std::stop_token stop) {
  guarded(*this, "Request - Error during getting geolocalization, ", [&] {
    std::string host = config::text("GEOLOCATION_HOST");
    if (host.empty()) {
      log("info", "Request - Get geolocalization", "service switched off");
      return;
    }
    std::string key = config::text("IPINFODB_KEY");
    Reply reply;
    try {
      reply = fetch_followed(geolocation_url(host, key, ip), stop);
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception& e) {
      // The address carries the key: keep it out of the error line.
      throw std::runtime_error(redact(e.what(), {key}));
    }
    // Stored unparsed, but an answer that echoes the query must not carry
    // the key into the log or the report.
    geolocalization = redact(trim_form(reply.text()), {key});
    log("info", "Request - Get geolocalization", geolocalization);
  });
  return geolocalization;
}

Reply Request::get_googleplus(const std::string& profile_url, std::stop_token stop) {
  static constexpr char kError[] = "Request - Error during getting googleplus, ";
  // guarded_rethrow returns the fetched reply, and after its error line it passes any failure on
  // to the caller.
  Reply reply = guarded_rethrow(
      *this, kError, [&] { return fetch_followed(googleplus_about_url(profile_url), stop); });
  // Logging runs in its own guarded step, so a failure there does not lose the reply.
  guarded(*this, kError, [&] { log("info", "Request - Get googleplus", reply_to_text(reply)); });
  return reply;
}

}  // namespace audit
