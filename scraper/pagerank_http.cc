// The lookup's real transport: one GET through the project's HTTP layer, with
// the same limits and name pins as every other request.
#include "request/http_client.h"
#include "scraper/pagerank.h"

namespace audit {

RankReply fetch_rank_over_http(const std::string& url, const std::optional<std::string>& proxy,
                               std::stop_token stop, const HttpSettings& settings) {
  HttpRequest request;
  request.url = url;
  request.proxy = proxy;
  request.companion = true;  // an outside service: its own, shorter limit
  request.stop = std::move(stop);
  Reply reply = curl_client()->send(request, settings);
  return RankReply{static_cast<int>(reply.status_code()), reply.content()};
}

}  // namespace audit
