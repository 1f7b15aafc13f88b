/*
 * Pure helpers for the scraper. They count frequent words in page text, pick file links by the
 * ending of their path, and read a Content-Type charset parameter. They also check whether a
 * profile address can be fetched, trim Unicode white space, and shape addresses for the
 * link-metrics and whois lookups. The functions share no state; only the word count uses a table,
 * built at compile time.
 */
#include "scraper/page_logic.h"

#include <algorithm>
#include <array>
#include <new>
#include <unordered_map>

#include "common/text.h"
#include "common/url_split.h"
#include "request/addresses.h"

namespace audit {

namespace {

// Byte classes for the word walk over a whole page's text: a table lookup per
// byte, where a call into the shared text library per byte costs more than
// the rest of the walk.
enum ByteClass : unsigned char { kOther, kSpace, kAlnum };

// Only ASCII is classed. Every byte from 128 up is kOther, so any non-ASCII byte in a run keeps
// the run from counting as a word.
constexpr std::array<ByteClass, 256> make_byte_classes() {
  std::array<ByteClass, 256> classes{};
  for (unsigned char c : {' ', '\t', '\n', '\v', '\f', '\r'}) classes[c] = kSpace;
  for (int c = '0'; c <= '9'; ++c) classes[c] = kAlnum;
  for (int c = 'a'; c <= 'z'; ++c) classes[c] = kAlnum;
  for (int c = 'A'; c <= 'Z'; ++c) classes[c] = kAlnum;
  return classes;
}
constexpr std::array<ByteClass, 256> kByteClass = make_byte_classes();

ByteClass byte_class(char c) { return kByteClass[static_cast<unsigned char>(c)]; }

}  // namespace

MainKeywords main_keywords(std::string_view text, int64_t max) {
  // Keys view into `text`; the index keeps first-occurrence order for ties.
  std::unordered_map<std::string_view, size_t> index;
  index.reserve(4096);
  std::vector<std::pair<std::string_view, int64_t>> counts;
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    while (i < n && byte_class(text[i]) == kSpace) ++i;
    const size_t start = i;
    bool alnum = true;
    // Scans one run of non-space bytes. alnum stays true only if every byte is a letter or digit,
    // so "gamma," is dropped for its comma.
    for (ByteClass c; i < n && (c = byte_class(text[i])) != kSpace; ++i)
      alnum = alnum && c == kAlnum;
    if (!alnum || i - start < 4) continue;
    const std::string_view word = text.substr(start, i - start);
    // The index maps each word to its place in counts: a new word gets count 1, and a repeat adds
    // one to its entry.
    auto [it, added] = index.try_emplace(word, counts.size());
    if (added) {
      counts.emplace_back(word, 1);
    } else {
      ++counts[it->second].second;
    }
  }
  // stable_sort keeps equal counts in the order their words were first met.
  std::stable_sort(counts.begin(), counts.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  counts = cut_list(std::move(counts), max);
  MainKeywords out;
  out.reserve(counts.size());
  // Words are copied out because the views point into `text`.
  for (const auto& [word, count] : counts) out.emplace_back(std::string(word), count);
  return out;
}

std::vector<std::string> match_formats(const std::vector<std::string>& addresses,
                                       const std::vector<std::string>& formats) {
  std::vector<std::string> out;
  std::unordered_map<std::string_view, bool> seen;
  for (const std::string& address : addresses) {
    // Only matched addresses enter `seen`, so a repeated address that does not match is simply
    // checked again.
    if (seen.count(address)) continue;
    // The ending of the path: a ".mov" or ".doc" in a fragment or query names
    // no file ("shutil.html#shutil.move").
    const std::string_view path = std::string_view(address).substr(0, address.find_first_of("?#"));
    const bool match = std::any_of(formats.begin(), formats.end(), [&](const std::string& f) {
      // An empty format matches every address; "a.pdf.doc" matches through ".doc".
      return path.size() >= f.size() && iequals(path.substr(path.size() - f.size()), f);
    });
    if (match) {
      seen.emplace(address, true);
      out.push_back(address);
    }
  }
  return out;
}

std::optional<std::string> charset_parameter(std::string_view content) {
  size_t pos = 0;
  // The <= also visits the empty piece after a trailing ';', and pos then steps past the end.
  // Every piece is tested, so the parameter may stand first.
  while (pos <= content.size()) {
    size_t end = content.find(';', pos);
    if (end == std::string_view::npos) end = content.size();
    const std::string piece = trim_form(content.substr(pos, end - pos));
    const size_t eq = piece.find('=');
    if (eq != std::string::npos && iequals(trim_form(piece.substr(0, eq)), "charset")) {
      std::string value = trim_form(piece.substr(eq + 1));
      // Quotes are removed only when both ends hold the same quote. "charset=" yields an empty
      // string, not none.
      if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
          value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
      }
      return value;
    }
    pos = end + 1;
  }
  return std::nullopt;
}

bool profile_fetchable(std::string_view address) {
  if (address == "None" || address == "Empty") return false;
  try {
    const UrlParts parts = url_split(address);
    return (parts.scheme == "http" || parts.scheme == "https") && !parts.netloc.empty() &&
           starts_with(ascii_lower(address), parts.scheme + "://");
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return false;
  }
}

std::string trim_unicode(std::string_view text) {
  // Trims on decoded code points, so a multi-byte space goes as a whole, then encodes the kept
  // points back to UTF-8.
  const std::u32string points = utf8_decode(text);
  size_t begin = 0;
  size_t end = points.size();
  while (begin < end && is_unicode_space(points[begin])) ++begin;
  while (end > begin && is_unicode_space(points[end - 1])) --end;
  return utf8_encode(std::u32string_view(points).substr(begin, end - begin));
}

std::string moz_query_address(std::string_view root_url) {
  const std::string address = strip_userinfo(root_url);
  return starts_with(address, "http://") ? address.substr(7) : address;
}

std::string whois_domain(std::string_view netloc) {
  std::string domain = netloc_without_userinfo(netloc);
  if (starts_with(domain, "www.")) domain.erase(0, 4);
  return domain;
}

std::vector<std::string> whois_lines(std::string_view text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    // Empty pieces are dropped, so "a\r\n\n" gives only "a\r".
    if (end > pos) lines.emplace_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return lines;
}

Whois read_whois(const std::vector<std::string>& lines) {
  Whois out;
  for (const std::string& line : lines) {
    const std::string lower = ascii_lower(line);
    // Each word is tested on its own and later lines overwrite earlier ones, so the last matching
    // line wins and one line can fill several fields.
    if (contains(lower, "created")) out.created = line;
    if (contains(lower, "modified")) out.modified = line;
    if (contains(lower, "renewal")) out.renewal = line;
  }
  return out;
}

}  // namespace audit
