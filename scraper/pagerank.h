// The page-rank lookup: asks the service named by the setting PAGERANK_API for
// the rank of an address. With the setting empty it is switched off, answers
// "N/A" and sends nothing; any failure also answers "N/A". One object per
// audit, used by one thread.
#pragma once

#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "common/export.h"
#include "common/value.h"
#include "request/http_client.h"

namespace audit {

// What the lookup needs of the network: the status and body of one GET of
// `url` through `proxy` (none: direct), ended by `stop`. Throws on a failed
// request.
struct RankReply {
  int status = 0;
  std::string body;
};
using RankFetch = std::function<RankReply(
    const std::string& url, const std::optional<std::string>& proxy, std::stop_token stop)>;

class AUDIT_EXPORT GooglePageRank {
 public:
  // `proxy`: a proxy address, or none for a direct request. The request
  // obeys `settings`; without them, those of the configuration as it is now.
  GooglePageRank(std::optional<std::string> proxy, HttpSettings settings);
  explicit GooglePageRank(std::optional<std::string> proxy = std::nullopt);
  // Test seam: `fetch` stands in for the HTTP client.
  GooglePageRank(std::optional<std::string> proxy, RankFetch fetch);

  // The service's answer for `url`: the trimmed body of a 200 reply, else
  // "N/A" (a request ended by `stop` too).
  Value get_rank(const std::string& url, std::stop_token stop = {});

 private:
  std::optional<std::string> proxy_;
  RankFetch fetch_;
};

// The address asked: `api` followed by `url` without its user information,
// percent-encoded as a query value (everything but A-Z a-z 0-9 - . _ ~ is
// written as %XX). A password in the audited address never leaves.
AUDIT_EXPORT std::string rank_request_url(const std::string& api, const std::string& url);

}  // namespace audit
