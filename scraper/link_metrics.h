// The link-metrics service client (the Mozscape v1 wire format): signed
// requests through the web-access layer to the address MOZ_API (empty: the
// service is off and nothing is sent). Construction stores the credentials and
// touches nothing else; the secret key never appears in a request log, an
// error text or an address other than as its signature.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/value.h"
#include "request/http_client.h"

namespace audit {

class LinkMetricsClient {
 public:
  // Column flags of the URL-metrics and links queries.
  static constexpr uint64_t domainAuthority = 68719476736ULL;              // "pda"
  static constexpr uint64_t pageAuthority = 34359738368ULL;                // "upa"
  static constexpr uint64_t freeCols = 4ULL | 32ULL | 2048ULL | 16384ULL;  // "uu" among them

  struct LinksOptions {
    std::vector<std::string> filters;
    uint64_t targetCols = freeCols;
    int64_t Limit = 1000;
  };

  virtual ~LinkMetricsClient() = default;
  // One result map per address, in the order given.
  virtual List urlMetrics(const std::vector<std::string>& urls, uint64_t cols) = 0;
  // The rows of the links query, each a map.
  virtual List links(const std::string& url, const LinksOptions& options) = 0;
};

// Builds the client a Scraper keeps; called with (access_id, secret_key).
// The Scraper's own client (no factory given) obeys the Scraper's settings.
using LinkMetricsFactory =
    std::function<std::unique_ptr<LinkMetricsClient>(const std::string&, const std::string&)>;

class MozClient : public LinkMetricsClient {
 public:
  // `http` null: the libcurl client, looked up at the first query. `now`
  // null: the wall clock (Unix seconds). Every query obeys `settings`;
  // without them, those of the configuration when the client is made.
  MozClient(std::string access_id, std::string secret_key, HttpSettings settings,
            std::shared_ptr<HttpClient> http = nullptr, std::function<int64_t()> now = nullptr);
  MozClient(std::string access_id, std::string secret_key,
            std::shared_ptr<HttpClient> http = nullptr, std::function<int64_t()> now = nullptr);

  List urlMetrics(const std::vector<std::string>& urls, uint64_t cols) override;
  List links(const std::string& url, const LinksOptions& options) override;

 private:
  // "AccessID=..&Expires=..&Signature=.." for a request sent now.
  std::string auth_query(std::string* signature) const;
  List send(const std::string& method, const std::string& address, std::string body,
            const std::string& signature);

  std::string access_id_;
  std::string secret_key_;
  std::shared_ptr<HttpClient> http_;
  std::function<int64_t()> now_;
  HttpSettings settings_;
};

// base64(HMAC-SHA1(secret, access_id "\n" expires)): the request signature.
std::string moz_signature(const std::string& access_id, const std::string& secret_key,
                          int64_t expires);

// Percent-encodes everything but RFC 3986's unreserved characters.
std::string percent_encode(std::string_view text);

}  // namespace audit
