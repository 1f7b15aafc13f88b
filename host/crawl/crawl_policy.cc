#include "host/crawl/crawl_policy.h"

#include <cstring>

#include "common/text.h"
#include "common/url_split.h"
#include "request/addresses.h"
#include "request/http_client.h"

namespace audit::host {
namespace {

bool is_scheme(std::string_view s) {
  if (s.empty()) return false;
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!alpha(s[0])) return false;
  for (char c : s) {
    if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// The scheme an address names ("" when none): letters, digits, "+-." before "://".
std::string_view scheme_of(std::string_view address) {
  const size_t at = address.find("://");
  if (at == std::string_view::npos || !is_scheme(address.substr(0, at))) return {};
  return address.substr(0, at);
}

// The port as compared: a scheme's default port counts as none, and a
// number is compared by its value ("080" is 80).
std::string compared_port(const SiteAddress& a) {
  std::string port = a.port;
  const bool digits = !port.empty() && port.find_first_not_of("0123456789") == std::string::npos;
  if (digits) {
    const size_t first = port.find_first_not_of('0');
    port = first == std::string::npos ? "0" : port.substr(first);
  }
  if ((a.scheme == "http" && port == "80") || (a.scheme == "https" && port == "443")) return "";
  return port;
}

bool is_web(const SiteAddress& a) { return a.scheme == "http" || a.scheme == "https"; }

// One key for the forms of one address (RFC 3986, 6.2.3): the default port
// and an empty path are the same as none and "/". User information does not
// make another page: links are resolved without the start's.
std::string same_address_key(const SiteAddress& a) {
  const std::string port = compared_port(a);
  const bool no_path = a.rest.empty() || a.rest[0] == '?';
  return a.scheme + "://" + a.host + (port.empty() ? "" : ":" + port) + (no_path ? "/" : "") +
         a.rest;
}

}  // namespace

std::string SiteAddress::text() const {
  return scheme + "://" + userinfo + host + (port.empty() ? "" : ":" + port) + rest;
}

std::optional<SiteAddress> parse_site_address(std::string_view address) {
  address = address.substr(0, address.find('#'));
  const std::string_view scheme = scheme_of(address);
  if (scheme.empty()) return std::nullopt;
  SiteAddress a;
  a.scheme = ascii_lower(scheme);
  std::string_view rest = address.substr(scheme.size() + 3);
  const size_t authority_end = rest.find_first_of("/?");
  std::string_view authority = rest.substr(0, authority_end);
  a.rest = authority_end == std::string_view::npos ? "" : rest.substr(authority_end);
  const size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    a.userinfo = authority.substr(0, at + 1);
    authority.remove_prefix(at + 1);
  }
  // An IPv6 literal keeps its colons inside the brackets.
  const size_t host_end = authority.starts_with('[') ? authority.find(']') : 0;
  if (host_end == std::string_view::npos) return std::nullopt;
  const size_t colon = authority.find(':', host_end);
  a.host = host_form(authority.substr(0, colon));
  if (colon != std::string_view::npos) a.port = authority.substr(colon + 1);
  if (a.host.empty()) return std::nullopt;
  // Only escapes or a dot segment ("/." starts each one left undecoded)
  // change: most links ("/a.html") are taken as they are, without a copy.
  if (a.rest.find('%') != std::string::npos || a.rest.find("/.") != std::string::npos) {
    a.rest = normal_rest(a.rest);
  }
  // An empty path is the root, as the fetch sends it.
  if (is_web(a) && (a.rest.empty() || a.rest[0] == '?')) a.rest.insert(0, 1, '/');
  return a;
}

std::string crawl_address(std::string_view address) {
  std::string requoted = requote_url(address);
  const std::optional<SiteAddress> a = parse_site_address(requoted);
  return a ? a->text() : requoted;
}

namespace {

// A record's two lengths.
constexpr size_t kLengths = 2 * sizeof(uint32_t);
constexpr size_t kBlock = 64 * 1024;

// The key of a queued address; an address that is none (a start that
// cannot be split) is its own key.
std::string key_of(std::string_view address) {
  const std::optional<SiteAddress> a = parse_site_address(address);
  return a ? same_address_key(*a) : std::string(address);
}

uint32_t length_at(const char* p) {
  uint32_t n;
  std::memcpy(&n, p, sizeof n);
  return n;
}

}  // namespace

Frontier::Frontier(const std::string& start, int64_t max_pages)
    : start_(parse_site_address(start).value_or(SiteAddress{})), max_pages_(max_pages) {
  table_.resize(64);
  add(start, key_of(start));
}

std::string_view Frontier::address(size_t i) const {
  return {records_[i] + kLengths, length_at(records_[i])};
}

std::string_view Frontier::key(size_t i) const {
  const char* p = records_[i];
  const uint32_t text = length_at(p), key = length_at(p + sizeof(uint32_t));
  return key == 0 ? std::string_view(p + kLengths, text)
                  : std::string_view(p + kLengths + text, key);
}

uint32_t Frontier::hash_of(std::string_view key) {
  const uint64_t h = std::hash<std::string_view>{}(key);
  return static_cast<uint32_t>(h ^ (h >> 32));
}

Frontier::Slot& Frontier::find(std::string_view key, uint32_t hash) {
  const size_t mask = table_.size() - 1;
  for (size_t at = hash & mask;; at = (at + 1) & mask) {
    Slot& slot = table_[at];
    if (slot.record == 0 || (slot.hash == hash && this->key(slot.record - 1) == key)) return slot;
  }
}

void Frontier::grow_table() {
  std::vector<Slot> old(table_.size() * 2);
  old.swap(table_);
  const size_t mask = table_.size() - 1;
  for (const Slot& slot : old) {
    if (slot.record == 0) continue;
    size_t at = slot.hash & mask;
    while (table_[at].record != 0) at = (at + 1) & mask;
    table_[at] = slot;
  }
}

char* Frontier::room(size_t bytes) {
  if (bytes > free_bytes_) {
    // A long address gets a block of its own; the current one goes on.
    if (bytes > kBlock / 4) {
      blocks_.push_back(std::make_unique<char[]>(bytes));
      return blocks_.back().get();
    }
    blocks_.push_back(std::make_unique<char[]>(kBlock));
    free_ = blocks_.back().get();
    free_bytes_ = kBlock;
  }
  char* at = free_;
  free_ += bytes;
  free_bytes_ -= bytes;
  return at;
}

void Frontier::add(std::string_view text, std::string_view key) {
  if (key == text) key = {};
  char* p = room(kLengths + text.size() + key.size());
  const uint32_t lengths[2] = {static_cast<uint32_t>(text.size()),
                               static_cast<uint32_t>(key.size())};
  std::memcpy(p, lengths, kLengths);
  std::memcpy(p + kLengths, text.data(), text.size());
  if (!key.empty()) std::memcpy(p + kLengths + text.size(), key.data(), key.size());
  records_.push_back(p);
  reported_.push_back(false);
  // At most seven slots in ten taken.
  if ((records_.size() + 1) * 10 > table_.size() * 7) grow_table();
  const std::string_view stored = this->key(records_.size() - 1);
  const uint32_t hash = hash_of(stored);
  find(stored, hash) = {static_cast<uint32_t>(records_.size()), hash};
}

std::optional<std::string_view> Frontier::offer(std::string_view link) {
  if (max_pages_ > 0 && static_cast<int64_t>(size()) >= max_pages_) return std::nullopt;
  // Compared and queued as the fetch sends it: "/a b" is "/a%20b".
  std::string requoted;
  if (needs_requote(link)) link = requoted = requote_url(link);
  // A key is its own key and passes the host and port tests, so a link that
  // is a queued address's key (the common case: a site's links repeat on
  // every page) is answered without taking it apart.
  const std::string_view bare = link.substr(0, link.find('#'));
  if (find(bare, hash_of(bare)).record != 0) return std::nullopt;
  std::optional<SiteAddress> a = parse_site_address(link);
  if (!a || !is_web(*a) || !a->userinfo.empty() || a->host != start_.host ||
      compared_port(*a) != compared_port(start_)) {
    return std::nullopt;
  }
  const std::string key = same_address_key(*a);
  if (find(key, hash_of(key)).record != 0) return std::nullopt;
  const std::string text = a->text();
  // Lengths are kept in 32 bits; no page gives a link of 4 GB.
  if (text.size() + key.size() >= UINT32_MAX || size() >= UINT32_MAX - 1) return std::nullopt;
  add(text, key);
  return address(size() - 1);
}

std::optional<std::string_view> Frontier::hand_out() {
  if (handed_out_ == size()) return std::nullopt;
  return address(handed_out_++);
}

bool Frontier::mark_reported(std::string_view address) {
  const std::string key = key_of(address);
  const Slot& slot = find(key, hash_of(key));
  if (slot.record == 0 || reported_[slot.record - 1]) return false;
  reported_[slot.record - 1] = true;
  return true;
}

}  // namespace audit::host
