#include "analyser/measures.h"

#include <openssl/evp.h>

#include <bitset>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <unordered_map>

#include "analyser/words.h"
#include "common/text.h"
#include "common/uri_reference.h"
#include "request/resolver.h"

namespace audit::analyser {

void walk_bad_chars(std::string_view url, const List& bad_chars, bool& friendly) {
  for (const Value& entry : bad_chars) {
    if (url.find(entry.as_text()) != std::string_view::npos) friendly = false;
  }
}

int64_t domain_length(std::string_view netloc) {
  const std::string_view host = netloc_hostname(netloc);
  const auto n = static_cast<int64_t>(char_length(host));
  return starts_with(host, "www.") ? n - 4 : n;
}

int64_t domain_level_of(std::string_view netloc) {
  std::string_view host = netloc_hostname(netloc);
  if (starts_with(host, "www.")) host.remove_prefix(4);
  int64_t dots = 0;
  for (char c : host) dots += c == '.';
  return dots;
}

int64_t url_depth_of(std::string_view netloc, std::string_view path) {
  int64_t slashes = 0;
  for (char c : netloc) slashes += c == '/';
  for (char c : path) slashes += c == '/';
  const bool ends_in_slash = path.empty() ? ends_with(netloc, "/") : ends_with(path, "/");
  return ends_in_slash ? slashes - 1 : slashes;
}

int64_t digits_in_domain(std::string_view netloc) {
  std::bitset<10> seen;
  for (char c : netloc_hostname(netloc)) {
    if (c >= '0' && c <= '9') seen.set(c - '0');
  }
  return static_cast<int64_t>(seen.count());
}

bool canonical_matches(std::string_view url, std::string_view canonical, std::string_view base) {
  if (canonical.empty() || canonical == "None" || canonical == "Empty") return false;
  // Read as an href is: a "\" before the query is "/".
  const std::string read = backslashes_as_slashes(canonical);
  const UriReference ref = parse_uri_reference(read);
  const std::string target = ref.scheme ? std::string(canonical) : resolve_reference(base, read);
  return url == target || with_root_path(url) == with_root_path(target);
}

std::optional<std::string> twin_address(std::string_view url, const UrlParts& parts) {
  if (starts_with(url, "www.")) {
    // Written without "//": the host (and any user information) opens the
    // path, or the splitter took "www.host" for a scheme when a port
    // follows. Its twin is that of the same address written with "http://".
    const std::string written = "http://" + std::string(url);
    return twin_address(written, url_split(written));
  }
  // Only the host and port go to the twin: user information would send the
  // page's credentials to another address, and over plain http.
  const std::string host = netloc_without_userinfo(parts.netloc);
  if (starts_with(host, "[") || is_ip_literal(netloc_host(host))) return std::nullopt;
  const std::string query = parts.query.empty() ? "" : "?" + parts.query;
  if ((starts_with(url, "http://") || starts_with(url, "https://")) && starts_with(host, "www.")) {
    return "http://" + host.substr(4) + parts.path + query;
  }
  return "http://www." + host + parts.path + query;
}

int64_t normalised_length(std::string_view text) { return word_stats(text).normalised_length; }

double round_half_away(double x, int digits) {
  const double scale = std::pow(10.0, digits);
  const double y = x * scale;
  // x * scale = y + e exactly; e decides a tie that the product rounded onto.
  const double e = std::fma(x, scale, -y);
  const double whole = std::trunc(y);
  if (std::fabs(y - whole) == 0.5 && e != 0.0 && std::signbit(e) != std::signbit(y)) {
    return whole / scale;
  }
  return std::round(y) / scale;
}

Ratio text_html_ratio_of(std::string_view text_content, std::string_view html_content) {
  Ratio r;
  const WordStats text = word_stats(text_content);
  r.html_content_len = normalised_length(html_content);
  r.words_count = text.words;
  r.text_content_len = text.normalised_length;
  if (r.html_content_len > 0) {
    const double percent =
        100.0 * static_cast<double>(r.text_content_len) / static_cast<double>(r.html_content_len);
    r.text_html_ratio = round_half_away(percent, 2);
  }
  return r;
}

double advised_links(std::string_view text_content) {
  return static_cast<double>(normalised_length(text_content) / 125);
}

std::vector<std::string> duplicates_of(const std::vector<std::string>& links) {
  // One hash lookup per link; the counts sit beside the first occurrences,
  // so the result is read back in order without looking up again.
  std::unordered_map<std::string_view, size_t> index;
  index.reserve(links.size());
  std::vector<std::pair<std::string_view, int64_t>> counted;
  for (const auto& link : links) {
    const auto [at, added] = index.try_emplace(link, counted.size());
    if (added) {
      counted.emplace_back(link, 1);
    } else {
      ++counted[at->second].second;
    }
  }
  std::vector<std::string> result;
  for (const auto& [link, n] : counted) {
    if (n > 1) result.push_back(std::string(link) + ":" + std::to_string(n));
  }
  return result;
}

namespace {

bool declares_sitemap(std::string_view line) {
  // A comment declares nothing, whatever it mentions.
  line = line.substr(0, line.find('#'));
  const size_t colon = line.find(':');
  return colon != std::string_view::npos && iequals(trim_ascii(line.substr(0, colon)), "sitemap");
}

}  // namespace

std::string sitemap_line(std::string_view robots) {
  // A byte-order mark, as some editors save the file, is not part of the
  // first line's field name.
  if (starts_with(robots, "\xEF\xBB\xBF")) robots.remove_prefix(3);
  std::string result = "None";
  size_t start = 0;
  while (true) {
    const size_t end = robots.find('\n', start);
    const auto line = robots.substr(start, end == std::string_view::npos ? end : end - start);
    if (declares_sitemap(line)) result = std::string(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return result;
}

std::string md5_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_md5(), nullptr) != 1) {
    throw std::runtime_error("MD5 digest failed");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * size);
  for (unsigned int i = 0; i < size; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0xf];
  }
  return hex;
}

}  // namespace audit::analyser
