// What `siteaudit crawl` queues: the start address, and of each report's
// internal links those on the start's site, each once, up to a limit. Pure
// functions and one small value class.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace audit::host {

// An absolute address cut into the pieces the policy compares.
struct SiteAddress {
  std::string scheme;    // lower-cased
  std::string userinfo;  // "user:pass@" as written, or ""
  std::string host;      // lower-cased (ASCII letters only); IPv6 keeps its brackets
  std::string port;      // as written after ":", "" when none
  std::string rest;      // path and query as written, fragment removed

  // scheme "://" userinfo host [":" port] rest.
  std::string text() const;
};

// None unless the text is "scheme://authority...", with a host.
std::optional<SiteAddress> parse_site_address(std::string_view address);

// The addresses of one crawl, in the order they were queued.
class Frontier {
 public:
  // `start` in the form it is requested (requote_url); `max_pages` 0: no
  // limit.
  Frontier(const std::string& start, int64_t max_pages);

  // Queues `link` when it is http or https on the start's host and port
  // (letter case ignored, a scheme's default port the same as none), names
  // no user information, is not queued before in any form (an empty path is
  // "/", a default port none, a blank the same as "%20") and the limit is
  // not reached. Returns the queued form (as the fetch sends it: fragment
  // removed, scheme and host lower-cased, blanks and other bytes that
  // requote_url encodes percent-encoded), or none.
  // A link with user information is left out: its password reaches the
  // crawl masked, and the crawl sends no credentials a page names.
  std::optional<std::string> offer(std::string_view link);

  const std::vector<std::string>& queued() const { return queued_; }

 private:
  SiteAddress start_;
  int64_t max_pages_;
  std::vector<std::string> queued_;
  // Looked up by string_view: most links of a page are already in their
  // key's form.
  struct KeyHash {
    using is_transparent = void;
    size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
  };
  std::unordered_set<std::string, KeyHash, std::equal_to<>> seen_;
};

}  // namespace audit::host
