/*
 * Implements GooglePageRank. Both public constructors delegate to the one taking a RankFetch. For
 * those two, the fetch wraps fetch_rank_over_http and captures the HttpSettings, given or read
 * from configuration once at construction. get_rank turns every outcome except out-of-memory into
 * a Value.
 */
#include "scraper/pagerank.h"

#include <new>
#include <utility>

#include "common/text.h"
#include "config/config.h"
#include "request/addresses.h"

namespace audit {

namespace {
// The answer both when the lookup is switched off and when it fails.
const char kNotAvailable[] = "N/A";
}  // namespace

// Defined beside the HTTP client, so that this file stays free of it.
RankReply fetch_rank_over_http(const std::string& url, const std::optional<std::string>& proxy,
                               std::stop_token stop, const HttpSettings& settings);

GooglePageRank::GooglePageRank(std::optional<std::string> proxy, HttpSettings settings)
    : GooglePageRank(std::move(proxy),
                     [settings = std::move(settings)](const std::string& url,
                                                      const std::optional<std::string>& proxy,
                                                      std::stop_token stop) {
                       // Each lookup through this object uses the same captured settings.
                       return fetch_rank_over_http(url, proxy, std::move(stop), settings);
                     }) {}

GooglePageRank::GooglePageRank(std::optional<std::string> proxy)
    : GooglePageRank(std::move(proxy), settings_from_config()) {}

GooglePageRank::GooglePageRank(std::optional<std::string> proxy, RankFetch fetch)
    : proxy_(std::move(proxy)), fetch_(std::move(fetch)) {}

Value GooglePageRank::get_rank(const std::string& url, std::stop_token stop) {
  // A rank is a nicety: no failure of the service may reach the audit.
  try {
    // Read on every call, so changing the setting affects the next lookup.
    const std::string api = config::text("PAGERANK_API");
    if (api.empty()) return Value(kNotAvailable);
    RankReply reply = fetch_(rank_request_url(api, url), proxy_, std::move(stop));
    // Any other status, redirects included, counts as no rank.
    if (reply.status != 200) return Value(kNotAvailable);
    return Value(trim_ascii(reply.body));
  } catch (const std::bad_alloc&) {
    // Out-of-memory is rethrown rather than reported as "N/A".
    throw;
  } catch (...) {
    return Value(kNotAvailable);
  }
}

std::string rank_request_url(const std::string& api, const std::string& url) {
  // The encoded address is appended directly, so api must already end with whatever precedes the
  // value.
  return api + encode_query_value(strip_userinfo(url));
}

}  // namespace audit
