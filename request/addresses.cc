/*
 * Builds the addresses, query values and request bodies sent to sites and outside services,
 * normalises the path and query of an address, and reads media types from Content-Type values.
 * Each function takes strings and returns a new string or a flag, keeping nothing between calls,
 * so they may be called in any order. A private helper finds the host part for stripping user
 * information, while percent escapes are read and written byte by byte here.
 */
#include "request/addresses.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "common/text.h"
#include "common/url_split.h"

namespace audit {

namespace {

// A half-open span [begin, end) of offsets into an address.
struct Range {
  size_t begin, end;
};

// Where the host part (user information and port included) stands: after
// "//" when the address has one, else from the start (a bare proxy address).
Range authority(std::string_view url) {
  size_t begin = 0;
  size_t scheme_end = url.find("://");
  if (scheme_end != std::string_view::npos && url.find_first_of("/?#") > scheme_end) {
    begin = scheme_end + 3;
  } else if (starts_with(url, "//")) {
    begin = 2;
  }
  // The host part ends at the first "/", "?" or "#" after its start, or at the end of the address.
  size_t end = url.find_first_of("/?#", begin);
  if (end == std::string_view::npos) end = url.size();
  return {begin, end};
}

}  // namespace

std::string site_file_url(std::string_view scheme, std::string_view netloc, std::string_view path) {
  std::string out(scheme);
  out.append("://").append(netloc).append(path);
  return out;
}

std::string normal_rest(std::string_view rest) {
  const auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  const auto unreserved = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
  };
  std::string out;
  out.reserve(rest.size());
  for (size_t i = 0; i < rest.size(); ++i) {
    // An escape needs two characters after the "%"; a "%" in the last two places never starts one,
    // so "/%4" yields "/%254".
    const int high = i + 2 < rest.size() && rest[i] == '%' ? hex(rest[i + 1]) : -1;
    const int low = high >= 0 ? hex(rest[i + 2]) : -1;
    if (low < 0) {
      // A lone "%" escaped: left as it is, it could start an escape that
      // decoding forms behind it ("%%34%31" would become "%41", then "A").
      out += rest[i] == '%' ? "%25" : std::string_view(&rest[i], 1);
      continue;
    }
    // Two hex digits make one byte: "%c3" gives 12*16+3, which is not unreserved and is written
    // back as "%C3"; "%7e" gives "~", written as the character itself.
    const char c = static_cast<char>(high * 16 + low);
    if (unreserved(c)) {
      out += c;
    } else {
      constexpr char kDigits[] = "0123456789ABCDEF";
      out += {'%', kDigits[high], kDigits[low]};
    }
    // Skips the two hex digits just read.
    i += 2;
  }
  // Dot segments only once decoded: "%2e%2e" is "..", which the fetch
  // resolves away too.
  const size_t query = out.find('?');
  const std::string path = remove_dot_segments(std::string_view(out).substr(0, query));
  // A path that comes back at the same length returns the whole text as it is, with no second copy
  // of the query.
  if (path.size() == std::min(query, out.size())) return out;
  return path + (query == std::string::npos ? "" : out.substr(query));
}

std::string strip_userinfo(std::string_view url) {
  Range a = authority(url);
  size_t at = url.substr(a.begin, a.end - a.begin).rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  std::string out(url.substr(0, a.begin));
  out.append(url.substr(a.begin + at + 1));
  return out;
}

std::string encode_query_value(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Each byte takes at most three characters.
  out.reserve(s.size() * 3);
  // Read as unsigned, so bytes of 0x80 and above index the digit table by their two nibbles: 0xC5
  // becomes "%C5".
  for (unsigned char c : s) {
    bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

std::string redact(std::string text, std::initializer_list<std::string_view> secrets) {
  for (std::string_view secret : secrets) {
    // An empty secret is skipped.
    if (!secret.empty()) text = replace_all(text, secret, "***");
  }
  return text;
}

std::string googleplus_about_url(std::string_view profile_url) {
  std::string u = replace_all(profile_url, "?rel=author", "");
  // libcurl would guess a scheme for "Empty" or "None"; only explicit
  // http(s) addresses with a host are fetched.
  UrlParts parts = url_split(u);
  if ((parts.scheme != "http" && parts.scheme != "https") || parts.netloc.empty() ||
      !(starts_with(ascii_lower(u), parts.scheme + "://"))) {
    throw std::invalid_argument("not an absolute http or https address: " + mask_password(u));
  }
  return u + "/about";
}

std::string plusone_payload(std::string_view page_url, std::string_view key) {
  // ordered_json writes the members in the order given here; "nolog" is the text "true", not a
  // boolean.
  nlohmann::ordered_json payload = {
      {"method", "pos.plusones.get"},
      {"id", "p"},
      {"jsonrpc", "2.0"},
      {"key", key},
      {"apiVersion", "v1"},
      {"params",
       {{"nolog", "true"},
        {"id", page_url},
        {"source", "widget"},
        {"userId", "@viewer"},
        {"groupId", "@self"}}},
  };
  // nlohmann's dump throws on a string that is not valid UTF-8, which is how a bad page_url fails.
  return payload.dump();
}

std::string geolocation_url(std::string_view host, std::string_view key, std::string_view ip) {
  std::string out = "https://";
  // The key and the address are appended as given, without encoding.
  out.append(host).append("/v3/ip-city/?key=").append(key).append("&ip=").append(ip);
  return out;
}

std::string media_type(std::string_view content_type) {
  // With no ";" the whole value is the media type.
  return ascii_lower(trim_ascii(content_type.substr(0, content_type.find(';'))));
}

bool is_image_type(std::string_view content_type) {
  const std::string media = media_type(content_type);
  // More than the six characters of "image/", so "image/" alone is not an image type.
  return starts_with(media, "image/") && media.size() > 6;
}

bool is_html_type(std::string_view content_type) {
  const std::string media = media_type(content_type);
  return media == "text/html" || media == "application/xhtml+xml";
}

}  // namespace audit
