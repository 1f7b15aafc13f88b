/*
 * Sends signed requests to a link-metrics service and reads its JSON list replies. Each public
 * call first checks the configured base address. auth_query then signs the access id and an expiry
 * 300 seconds ahead with HMAC-SHA1 and base64, and builds the AccessID, Expires and Signature
 * query. send issues the request without following redirects and returns the reply's top-level
 * list. The HttpClient is made on first use when none was given, and an injected clock can replace
 * the system clock.
 */
#include "scraper/link_metrics.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <chrono>
#include <new>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "common/text.h"
#include "config/config.h"
#include "scraper/json_value.h"

namespace audit {

namespace {

constexpr int64_t kSignatureLifetime = 300;  // seconds a signed request stays valid

// The service address; an empty MOZ_API switches the service off, as an empty
// address does for every outside service: nothing is sent. Only https: the
// signed address stays valid for minutes and must not travel in clear.
std::string api_base() {
  std::string base = config::text("MOZ_API");
  if (base.empty()) {
    throw std::runtime_error("the link-metrics service is switched off (MOZ_API is empty)");
  }
  if (!starts_with(ascii_lower(base), "https://")) {
    throw std::runtime_error("MOZ_API is not an https address");
  }
  return base;
}

// Sizes the buffer at four characters per three bytes, rounded up; a 20-byte SHA-1 digest gives
// 4*7 = 28 characters. It then trims to the count EVP_EncodeBlock reports.
std::string base64(const unsigned char* data, size_t size) {
  std::string out(4 * ((size + 2) / 3), '\0');
  const int n =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size));
  out.resize(static_cast<size_t>(n));
  return out;
}

}  // namespace

// Keeps only the unreserved characters letters, digits, '-', '.', '_' and '~', and writes every
// other byte as '%' plus two uppercase hex digits. For example, "a b/" becomes "a%20b%2F".
std::string percent_encode(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                            (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string moz_signature(const std::string& access_id, const std::string& secret_key,
                          int64_t expires) {
  // The signed message is the access id, a newline, then the expiry in decimal seconds.
  const std::string message = access_id + "\n" + std::to_string(expires);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (HMAC(EVP_sha1(), secret_key.data(), static_cast<int>(secret_key.size()),
           reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest,
           &length) == nullptr) {
    throw std::runtime_error("cannot sign the link-metrics request");
  }
  return base64(digest, length);
}

MozClient::MozClient(std::string access_id, std::string secret_key, HttpSettings settings,
                     std::shared_ptr<HttpClient> http, std::function<int64_t()> now)
    : access_id_(std::move(access_id)),
      secret_key_(std::move(secret_key)),
      http_(std::move(http)),
      now_(std::move(now)),
      settings_(std::move(settings)) {}

MozClient::MozClient(std::string access_id, std::string secret_key,
                     std::shared_ptr<HttpClient> http, std::function<int64_t()> now)
    : MozClient(std::move(access_id), std::move(secret_key), settings_from_config(),
                std::move(http), std::move(now)) {}

std::string MozClient::auth_query(std::string* signature) const {
  if (access_id_.empty() || secret_key_.empty()) {
    throw std::runtime_error("link-metrics credentials are not set");
  }
  // The clock gives seconds since the epoch: with now 1000, Expires is 1300 and is signed as such.
  const int64_t now = now_ ? now_()
                           : std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
  const int64_t expires = now + kSignatureLifetime;
  *signature = moz_signature(access_id_, secret_key_, expires);
  // The base64 signature may hold '+', '/' and '=', so it is percent-encoded before going into the
  // query.
  return "AccessID=" + percent_encode(access_id_) + "&Expires=" + std::to_string(expires) +
         "&Signature=" + percent_encode(*signature);
}

List MozClient::send(const std::string& method, const std::string& address, std::string body,
                     const std::string& signature) {
  HttpRequest request;
  request.method = method;
  request.url = address;
  request.body = std::move(body);
  if (!request.body.empty()) request.headers.emplace_back("Content-Type", "application/json");
  request.follow_redirects = false;
  request.companion = true;  // an outside service: its own, shorter limit
  Reply reply;
  try {
    // Made here on first send rather than in the constructor, so a client given no HttpClient
    // needs none until it sends.
    if (http_ == nullptr) http_ = curl_client();
    reply = http_->send(request, settings_);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    // The address carries the signature; keep it out of the error text.
    std::string text = replace_all(e.what(), percent_encode(signature), "***");
    throw std::runtime_error("link-metrics request failed: " + replace_all(text, signature, "***"));
  }
  // Any status but 200, other 2xx codes included, counts as a failure.
  if (reply.status_code() != 200) {
    throw std::runtime_error("link-metrics service answered " +
                             std::to_string(reply.status_code()));
  }
  const Value rows = parse_json(reply.content());
  // parse_json has already thrown on text that is not JSON; here a JSON object or scalar is
  // refused as well.
  if (!rows.is_list()) throw std::runtime_error("link-metrics reply is not a list");
  return rows.as_list();
}

List MozClient::urlMetrics(const std::vector<std::string>& urls, uint64_t cols) {
  const std::string base = api_base();
  std::string signature;
  const std::string auth = auth_query(&signature);
  const std::string address = base + "/url-metrics/?Cols=" + std::to_string(cols) + "&" + auth;
  return send("POST", address, nlohmann::json(urls).dump(), signature);
}

List MozClient::links(const std::string& url, const LinksOptions& options) {
  const std::string base = api_base();
  std::string signature;
  const std::string auth = auth_query(&signature);
  std::string filter;
  // Filters are joined with '+', so {"a","b"} gives "a+b". Percent-encoding then sends that '+' as
  // %2B.
  for (const std::string& f : options.filters) filter += (filter.empty() ? "" : "+") + f;
  const std::string address =
      base + "/links/" + percent_encode(url) +
      "?Scope=page_to_page&Sort=page_authority&Filter=" + percent_encode(filter) +
      "&TargetCols=" + std::to_string(options.targetCols) +
      "&Limit=" + std::to_string(options.Limit) + "&" + auth;
  // The empty body means send adds no Content-Type header.
  return send("GET", address, "", signature);
}

}  // namespace audit
