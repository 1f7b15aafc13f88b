// What `siteaudit crawl` queues: the start address, and of each report's
// internal links those on the start's site, each once, up to a limit. Pure
// functions and one small value class.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace audit::host {

// An absolute address cut into the pieces the policy compares.
struct SiteAddress {
  std::string scheme;    // lower-cased
  std::string userinfo;  // "user:pass@" as written, or ""
  std::string host;      // in one form (host_form: IDNA, lower-cased); IPv6 keeps its brackets
  std::string port;      // as written after ":", "" when none
  std::string rest;      // path and query in normal form (normal_rest), no fragment

  // scheme "://" userinfo host [":" port] rest.
  std::string text() const;
};

// None unless the text is "scheme://authority...", with a host.
std::optional<SiteAddress> parse_site_address(std::string_view address);

// The form in which the crawl queues, fetches and prints an address: as the
// fetch sends it (requote_url), the host in its one form, the path and
// query in normal form (normal_rest) and an empty path "/", so that the
// forms of one address are one line. The requoted text when it is no
// "scheme://host..." address.
std::string crawl_address(std::string_view address);

// The addresses of one crawl, in the order they were queued, each held once
// in its text and key forms (one text when they are the same) in blocks of
// their own, with a slot of an open table and a place in the order: about
// 40 bytes beyond the address itself (strings in a list, a set, the queue
// and a set of those reported took some 330). It also hands them out to the
// queue in that order and keeps which were reported.
class Frontier {
 public:
  // `start` in the crawl's form (crawl_address); `max_pages` 0: no limit.
  Frontier(const std::string& start, int64_t max_pages);
  Frontier(const Frontier&) = delete;
  Frontier& operator=(const Frontier&) = delete;

  // Queues `link` when it is http or https on the start's host and port
  // (letter case ignored, a host's IDNA and Unicode names the same, a
  // scheme's default port the same as none), names no user information, is
  // not queued before in any form (an empty path is "/", a default port
  // none, a blank the same as "%20", "%7e" the same as "~", "/r/%2e%2e/a"
  // the same as "/a", "site.test." as "site.test") and the limit is
  // not reached. Returns the queued form (crawl_address, fragment removed),
  // or none; the text lives as long as the frontier.
  // A link with user information is left out: the crawl sends no
  // credentials a page names.
  std::optional<std::string_view> offer(std::string_view link);

  // The addresses queued, the start first.
  size_t size() const { return records_.size(); }
  std::string_view address(size_t i) const;

  // The next address not handed out yet, in the order queued; none when
  // every one was.
  std::optional<std::string_view> hand_out();
  size_t handed_out() const { return handed_out_; }

  // Marks a queued address (in its queued form) reported; false when it is
  // none or was marked before.
  bool mark_reported(std::string_view address);
  bool reported(size_t i) const { return reported_[i]; }

 private:
  struct Slot {
    uint32_t record = 0;  // the record's number + 1; 0: free
    uint32_t hash = 0;
  };
  static uint32_t hash_of(std::string_view key);
  std::string_view key(size_t i) const;
  // The slot that holds `key`, or the free slot where it would go.
  Slot& find(std::string_view key, uint32_t hash);
  void add(std::string_view text, std::string_view key);
  void grow_table();
  char* room(size_t bytes);

  SiteAddress start_;
  int64_t max_pages_;
  // Each record: the text's and the key's lengths (0: the key is the text),
  // then their bytes; records never move.
  std::vector<const char*> records_;
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* free_ = nullptr;
  size_t free_bytes_ = 0;
  std::vector<Slot> table_;  // open addressing, linear probing, a power of 2
  std::vector<bool> reported_;
  size_t handed_out_ = 0;
};

}  // namespace audit::host
