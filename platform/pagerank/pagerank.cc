#include "platform/pagerank/pagerank.h"

#include <utility>

#include "common/text.h"
#include "platform/config/config.h"

namespace audit {

namespace {
const char kNotAvailable[] = "N/A";
}  // namespace

// Defined beside the HTTP client, so that this file stays free of it.
RankReply fetch_rank_over_http(const std::string& url, const std::optional<std::string>& proxy);

GooglePageRank::GooglePageRank(std::optional<std::string> proxy)
    : GooglePageRank(std::move(proxy), fetch_rank_over_http) {}

GooglePageRank::GooglePageRank(std::optional<std::string> proxy, RankFetch fetch)
    : proxy_(std::move(proxy)), fetch_(std::move(fetch)) {}

Value GooglePageRank::get_rank(const std::string& url) {
  // A rank is a nicety: no failure of the service may reach the audit.
  try {
    const std::string api = config::text("PAGERANK_API");
    if (api.empty()) return Value(kNotAvailable);
    RankReply reply = fetch_(rank_request_url(api, url), proxy_);
    if (reply.status != 200) return Value(kNotAvailable);
    return Value(trim_ascii(reply.body));
  } catch (...) {
    return Value(kNotAvailable);
  }
}

std::string rank_request_url(const std::string& api, const std::string& url) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out = api;
  for (unsigned char c : url) {
    bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

}  // namespace audit
