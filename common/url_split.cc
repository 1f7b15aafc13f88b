#include "common/url_split.h"

#include <unicode/uidna.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <unordered_map>

#include "common/lru_cache.h"
#include "common/text.h"

namespace audit {
namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// A scheme is a letter followed by letters, digits, "+", "-" or ".". Anything
// else before the first ":" (a host with a port, a path) is no scheme.
bool is_scheme(std::string_view s) {
  if (s.empty() || !is_ascii_letter(s[0])) return false;
  for (char c : s) {
    if (!is_ascii_letter(c) && !is_ascii_digit(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

std::string_view take_before(std::string_view& s, size_t pos) {
  std::string_view head = s.substr(0, pos);
  s.remove_prefix(pos == std::string_view::npos ? s.size() : pos);
  return head;
}

}  // namespace

namespace {

// The scheme and host part of `url`; `rest` is left at what follows them.
SchemeAndNetloc split_front(std::string_view url, std::string_view& rest) {
  SchemeAndNetloc front;
  rest = url;
  const size_t colon = rest.find(':');
  if (colon != std::string_view::npos && is_scheme(rest.substr(0, colon))) {
    front.scheme = ascii_lower(rest.substr(0, colon));
    rest.remove_prefix(colon + 1);
  }
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    front.netloc = take_before(rest, rest.find_first_of("/?#"));
    const bool open = contains(front.netloc, "["), close = contains(front.netloc, "]");
    if (open != close) throw std::invalid_argument("Invalid IPv6 URL");
  }
  return front;
}

}  // namespace

SchemeAndNetloc url_scheme_and_netloc(std::string_view url) {
  std::string_view rest;
  return split_front(url, rest);
}

UrlParts url_split(std::string_view url) {
  UrlParts p;
  std::string_view rest;
  SchemeAndNetloc front = split_front(url, rest);
  p.scheme = std::move(front.scheme);
  p.netloc = std::string(front.netloc);
  const size_t hash = rest.find('#');
  if (hash != std::string_view::npos) {
    p.fragment = rest.substr(hash + 1);
    rest = rest.substr(0, hash);
  }
  const size_t question = rest.find('?');
  if (question != std::string_view::npos) {
    p.query = rest.substr(question + 1);
    rest = rest.substr(0, question);
  }
  // Parameters belong to the last path segment only.
  const size_t last_slash = rest.rfind('/');
  const size_t semi = rest.find(';', last_slash == std::string_view::npos ? 0 : last_slash);
  if (semi != std::string_view::npos) {
    p.params = rest.substr(semi + 1);
    rest = rest.substr(0, semi);
  }
  p.path = rest;
  return p;
}

std::string url_unsplit(const UrlParts& p) {
  std::string path = p.path;
  if (!p.params.empty()) path += ";" + p.params;
  std::string out;
  if (!p.scheme.empty()) out = p.scheme + ":";
  if (!p.netloc.empty()) {
    out += "//" + p.netloc;
    if (!path.empty() && path[0] != '/') out.push_back('/');
  } else if (path.starts_with("//")) {
    // Keeps an empty host part so that the path does not turn into one.
    out += "//";
  }
  out += path;
  if (!p.query.empty()) out += "?" + p.query;
  if (!p.fragment.empty()) out += "#" + p.fragment;
  return out;
}

std::string host_form(std::string_view host) {
  // "site.test." names the host "site.test" from the root.
  if (host.size() > 1 && host.back() == '.') host.remove_suffix(1);
  bool ascii = true;
  for (char c : host) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) return ascii_lower(host);
  // One converter for the process: it holds no state between calls and
  // serves any number of threads at once.
  static UIDNA* const idna = [] {
    UErrorCode error = U_ZERO_ERROR;
    UIDNA* made = uidna_openUTS46(
        UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ, &error);
    return U_SUCCESS(error) ? made : nullptr;
  }();
  if (idna == nullptr || host.size() > 1024) return lower_form(host);
  char out[1024];
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  UErrorCode error = U_ZERO_ERROR;
  const int32_t n = uidna_nameToASCII_UTF8(idna, host.data(), static_cast<int32_t>(host.size()),
                                           out, sizeof out, &info, &error);
  if (U_FAILURE(error) || info.errors != 0 || n <= 0 || n > static_cast<int32_t>(sizeof out)) {
    return lower_form(host);
  }
  return ascii_lower(std::string_view(out, static_cast<size_t>(n)));
}

std::string remove_dot_segments(std::string_view in) {
  if (in.find('.') == std::string_view::npos) return std::string(in);  // no dot segment
  std::string out;
  while (!in.empty()) {
    if (starts_with(in, "../")) {
      in.remove_prefix(3);
    } else if (starts_with(in, "./")) {
      in.remove_prefix(2);
    } else if (starts_with(in, "/./")) {
      in.remove_prefix(2);
    } else if (in == "/.") {
      in = "/";
    } else if (starts_with(in, "/../") || in == "/..") {
      in = in.size() == 3 ? std::string_view("/") : in.substr(3);
      size_t last = out.rfind('/');
      out.erase(last == std::string::npos ? 0 : last);
    } else if (in == "." || in == "..") {
      in = {};
    } else {
      size_t next = in.find('/', in.front() == '/' ? 1 : 0);
      if (next == std::string_view::npos) next = in.size();
      out.append(in.substr(0, next));
      in.remove_prefix(next);
    }
  }
  return out;
}

namespace {

// Where the path of an http(s) address starts (after "scheme://host");
// none for another scheme or a text without "//".
std::optional<size_t> web_path_start(std::string_view url) {
  const size_t colon = url.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string scheme = ascii_lower(url.substr(0, colon));
  if ((scheme != "http" && scheme != "https") || url.substr(colon + 1, 2) != "//") {
    return std::nullopt;
  }
  return std::min(url.find_first_of("/?#", colon + 3), url.size());
}

}  // namespace

std::string with_root_path(std::string_view url) {
  const std::optional<size_t> path = web_path_start(url);
  std::string out(url);
  if (path && (*path == url.size() || url[*path] != '/')) out.insert(*path, 1, '/');
  return out;
}

std::string backslashes_as_slashes(std::string_view url) {
  std::string out(url);
  const size_t colon = url.find_first_of(":/?#\\");
  if (colon != std::string_view::npos && url[colon] == ':' && is_scheme(url.substr(0, colon))) {
    const std::string scheme = ascii_lower(url.substr(0, colon));
    if (scheme != "http" && scheme != "https") return out;
  }
  const size_t end = std::min(url.find_first_of("?#"), url.size());
  for (size_t i = 0; i < end; ++i) {
    if (out[i] == '\\') out[i] = '/';
  }
  return out;
}

namespace {

std::string_view after_userinfo(std::string_view netloc) {
  const size_t at = netloc.rfind('@');
  return at == std::string_view::npos ? netloc : netloc.substr(at + 1);
}

}  // namespace

std::string netloc_without_userinfo(std::string_view netloc) {
  return std::string(after_userinfo(netloc));
}

std::string_view netloc_hostname(std::string_view netloc) {
  std::string_view h = after_userinfo(netloc);
  const size_t open = h.find('[');
  if (open != std::string_view::npos) {
    h.remove_prefix(open + 1);
    return h.substr(0, h.find(']'));
  }
  return h.substr(0, h.find(':'));
}

std::string netloc_host(std::string_view netloc) { return lower_form(netloc_hostname(netloc)); }

bool port_is_number(std::string_view netloc) {
  std::string_view h = after_userinfo(netloc);
  if (starts_with(h, "[")) {
    const size_t close = h.find(']');
    if (close == std::string_view::npos) return true;  // the splitter's own refusal
    h.remove_prefix(close + 1);
    if (h.empty()) return true;
    if (h.front() != ':') return false;
  }
  const size_t colon = h.find(':');
  if (colon == std::string_view::npos) return true;
  return std::all_of(h.begin() + static_cast<std::ptrdiff_t>(colon) + 1, h.end(), is_ascii_digit);
}

namespace {

// Characters that end a token in which a bare "user:password@host" may
// stand, and an address in free text: white space and the double quotes and
// angle brackets that wrap addresses in messages. A single quote may stand in
// a password, so it does not end one; a token that it wraps is masked from
// its first ":".
bool ends_token(char c) {
  return is_ascii_space(static_cast<unsigned char>(c)) || c == '"' || c == '<' || c == '>';
}

// "mailto" before the colon, after any quotes or brackets that open the token.
bool is_mailto(std::string_view before_colon) {
  const size_t start = before_colon.find_first_not_of("'([{");
  return start != std::string_view::npos && iequals(before_colon.substr(start), "mailto");
}

// The password of a host part: from its first ":" to its last "@".
std::optional<PasswordSpan> password_of(std::string_view userinfo_and_host) {
  const size_t at = userinfo_and_host.rfind('@');
  const size_t colon = userinfo_and_host.find(':');
  if (at == std::string_view::npos || colon == std::string_view::npos || colon > at) {
    return std::nullopt;
  }
  return PasswordSpan{0, colon, at};
}

// The password of the address in `text` whose host part is [begin, end) and
// whose last "@" after it is at `last_at` (npos for none). A "/", "?", "#" or "\" in
// a password ends the host part early, and what is left of it names no port
// ("u:pa" of "http://u:pa/ss@host/"): then the password may run from the
// host part's first ":" to the address's last "@". Offsets into `text`.
std::optional<PasswordSpan> password_in(std::string_view text, size_t begin, size_t end,
                                        size_t last_at) {
  const std::string_view host_part = text.substr(begin, end - begin);
  const size_t colon = host_part.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  if (last_at != std::string_view::npos && last_at >= end && !port_is_number(host_part)) {
    return PasswordSpan{begin, begin + colon, last_at};
  }
  const auto in_host = password_of(host_part);
  if (!in_host) return std::nullopt;
  return PasswordSpan{begin, begin + in_host->colon, begin + in_host->at};
}

// Appends text[from, to) with the password `span` holds there as "***";
// returns where the copy ended: after the span, or `to`.
size_t append_masked(std::string& out, std::string_view text, size_t from, size_t to,
                     const std::optional<PasswordSpan>& span) {
  if (!span) {
    out.append(text.substr(from, to - from));
    return to;
  }
  out.append(text.substr(from, span->colon + 1 - from)).append("***");
  return span->at;
}

// One token of free text: bare "user:password@host" forms (proxy
// addresses), alone or glued to a word by "/" ("proxies/u:p@h"). As in an
// address, the user information stands before the first "/", "?" or "#";
// a query or fragment ("page.html#:@") holds none. A "mailto:" address names
// a mailbox, not a password.
void append_masked_token(std::string& out, std::string_view token) {
  const size_t colon = token.find(':');
  if (colon != std::string_view::npos && is_mailto(token.substr(0, colon))) {
    out.append(token);
    return;
  }
  const size_t last_at = token.rfind('@');
  size_t at = 0;
  while (true) {
    const size_t host_end = std::min(token.find_first_of("/?#", at), token.size());
    at = append_masked(out, token, at, host_end, password_in(token, at, host_end, last_at));
    if (at < host_end) {
      out.append(token.substr(at, host_end - at));
      at = host_end;
    }
    if (at == token.size() || token[at] != '/') break;
    out.push_back('/');
    ++at;
  }
  out.append(token.substr(at));
}

// Text without "//", token by token.
void append_masked_tokens(std::string& out, std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    if (ends_token(text[i])) {
      out.push_back(text[i++]);
      continue;
    }
    size_t end = i;
    while (end < text.size() && !ends_token(text[end])) ++end;
    append_masked_token(out, text.substr(i, end - i));
    i = end;
  }
}

// The path, query and fragment of an address as written, but for what a ","
// or ";" glues to them: a list written without blanks may go on with a bare
// "user:password@host" ("http://h/a,u:p@proxy").
void append_address_rest(std::string& out, std::string_view rest) {
  const size_t glue = rest.find_first_of(",;");
  if (glue == std::string_view::npos) {
    out.append(rest);
    return;
  }
  out.append(rest.substr(0, glue + 1));
  append_masked_token(out, rest.substr(glue + 1));
}

bool is_scheme_char(char c) {
  return is_ascii_letter(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.';
}

// The quote that closes an address which `opening` wraps; '\0' for none.
char closing_quote(char opening) {
  switch (opening) {
    case '\'':
    case '"':
      return opening;
    case '<':
      return '>';
    default:
      return '\0';
  }
}

// Whether text[i] is `quote` unescaped (printed lists escape a quote inside a
// text with a backslash); backslashes are counted back to `begin`.
bool is_closing(std::string_view text, size_t begin, size_t i, char quote) {
  if (quote == '\0' || text[i] != quote) return false;
  size_t backslashes = 0;
  while (i - backslashes > begin && text[i - backslashes - 1] == '\\') ++backslashes;
  return backslashes % 2 == 0;
}

// Where the host part that starts at `begin` ends: at the first "/", "?" or
// "#", as for the splitter, or before at the quote that closes the address.
size_t host_part_end(std::string_view text, size_t begin, char quote) {
  size_t end = text.find_first_of("/?#", begin);
  if (end == std::string_view::npos) end = text.size();
  for (size_t i = begin; i < end; ++i) {
    if (is_closing(text, begin, i, quote)) return i;
  }
  return end;
}

// Where the path, query and fragment that start at `begin` end in free text:
// at white space, a double quote or an angle bracket, or at the quote that
// closes the address.
size_t address_end(std::string_view text, size_t begin, char quote) {
  for (size_t i = begin; i < text.size(); ++i) {
    if (ends_token(text[i]) || is_closing(text, begin, i, quote)) return i;
  }
  return text.size();
}

}  // namespace

// A password may hold anything the splitter keeps in a host part: blanks,
// quotes, "@" and ":". So the host part after each "//" runs, as for the
// splitter, to the first "/", "?" or "#" (or to the quote that wraps the
// address), and its password from the first ":" to the last "@". The path,
// query and fragment after it are shown as written: a ":" or "@" there is no
// password, and two links that differ there stay two. Only an address
// written inside them ("?next=http://u:p@h/") has user information of its
// own. Between addresses, bare "user:password@host" tokens are masked too.
std::string mask_password(std::string_view text) {
  // Every password the rule finds stands before an "@".
  if (text.find('@') == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  char enclosing = '\0';  // the quote of the address whose rest holds this one
  while (i < text.size()) {
    const size_t slashes = text.find("//", i);
    if (slashes == std::string_view::npos) {
      append_masked_tokens(out, text.substr(i));
      break;
    }
    append_masked_tokens(out, text.substr(i, slashes - i));
    out.append("//");
    // The character before the scheme tells whether a quote wraps the address.
    size_t opening = slashes;
    if (opening > i && text[opening - 1] == ':') --opening;
    while (opening > i && is_scheme_char(text[opening - 1])) --opening;
    char quote = opening > 0 ? closing_quote(text[opening - 1]) : '\0';
    if (quote == '\0') quote = enclosing;
    const size_t begin = slashes + 2;
    const size_t end = host_part_end(text, begin, quote);
    const size_t stop = address_end(text, end, quote);
    // The last "@" after the host part, if any: a password cut short runs to it.
    const size_t at_after = text.substr(end, stop - end).rfind('@');
    const size_t last_at = at_after == std::string_view::npos ? at_after : end + at_after;
    // The host part, or all up to the "@" after the password it holds.
    size_t rest = append_masked(out, text, begin, end, password_in(text, begin, end, last_at));
    if (rest < end) {
      out.append(text.substr(rest, end - rest));
      rest = end;
    }
    const size_t inner = text.substr(rest, stop - rest).find("//");
    const size_t upto = inner == std::string_view::npos ? stop : rest + inner;
    append_address_rest(out, text.substr(rest, upto - rest));
    i = upto;
    enclosing = inner == std::string_view::npos ? '\0' : quote;
  }
  return out;
}

std::optional<PasswordSpan> find_password(std::string_view url) {
  const size_t slashes = url.find("//");
  if (slashes == std::string_view::npos) return std::nullopt;
  const size_t begin = slashes + 2;
  return password_in(url, begin, host_part_end(url, begin, '\0'), url.rfind('@'));
}

std::string password_userinfo(std::string_view url) {
  const auto password = find_password(url);
  if (!password) return "";
  return std::string(url.substr(password->userinfo, password->at + 1 - password->userinfo));
}

std::string hide_userinfo(std::string_view text, std::string_view userinfo) {
  if (userinfo.empty() || text.find(userinfo) == std::string_view::npos) return std::string(text);
  const std::string_view user = userinfo.substr(0, userinfo.find(':'));
  return replace_all(text, userinfo, std::string(user) + ":***@");
}

namespace {

// The heap bytes of the parts (each part counted in full).
size_t parts_bytes(const UrlParts& p) {
  return p.scheme.size() + p.netloc.size() + p.path.size() + p.params.size() + p.query.size() +
         p.fragment.size();
}

class CacheRegistry {
 public:
  struct Cache {
    std::mutex mu;
    LruCache<UrlParts> entries{kUrlCacheMaxBytes, kUrlCacheMaxKeyBytes, &parts_bytes};
  };

  // Caches are never removed, so the reference stays valid for the process.
  Cache& named(std::string_view name) {
    std::lock_guard<std::mutex> lock(mu_);
    auto& slot = caches_[std::string(name)];
    if (!slot) slot = std::make_unique<Cache>();
    return *slot;
  }

  // `read(entries)` under the cache's lock; 0 for a cache not used yet.
  size_t read(std::string_view name, size_t (*read)(const LruCache<UrlParts>&)) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = caches_.find(std::string(name));
    if (it == caches_.end()) return 0;
    std::lock_guard<std::mutex> cache_lock(it->second->mu);
    return read(it->second->entries);
  }

 private:
  std::mutex mu_;
  std::unordered_map<std::string, std::unique_ptr<Cache>> caches_;
};

CacheRegistry& registry() {
  static CacheRegistry* r = new CacheRegistry;  // never destroyed: workers may outlive statics
  return *r;
}

}  // namespace

UrlParts urlparse_cached(std::string_view cache_name, std::string_view url) {
  // A very long address would crowd out many ordinary ones, and is rarely
  // split twice.
  if (url.size() > kUrlCacheMaxKeyBytes) return url_split(url);
  CacheRegistry::Cache& cache = registry().named(cache_name);
  {
    std::lock_guard<std::mutex> lock(cache.mu);
    if (auto hit = cache.entries.get(url)) return *hit;
  }
  // Split outside the lock; a failure throws before anything is stored.
  UrlParts parts = url_split(url);
  std::lock_guard<std::mutex> lock(cache.mu);
  cache.entries.put(url, parts);
  return parts;
}

size_t urlparse_cache_size(std::string_view cache_name) {
  return registry().read(cache_name, [](const LruCache<UrlParts>& c) { return c.size(); });
}

size_t urlparse_cache_bytes(std::string_view cache_name) {
  return registry().read(cache_name, [](const LruCache<UrlParts>& c) { return c.bytes(); });
}

}  // namespace audit
