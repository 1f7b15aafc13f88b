#include "common/text.h"

#include <unicode/uchar.h>

namespace audit {
namespace {

// Marks a byte that is not part of valid UTF-8; callers keep it as it is.
constexpr char32_t kInvalidMark = 0x80000000u;

using Decoded = Utf8Char;

// Strict UTF-8: overlong forms, surrogates and values above U+10FFFF are
// invalid, and each byte of an invalid sequence stands alone.
Decoded decode_one(std::string_view s, size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return {b0, 1};
  size_t len;
  char32_t cp;
  char32_t min;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return {kInvalidMark | b0, 1};
  }
  if (i + len > s.size()) return {kInvalidMark | b0, 1};
  for (size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return {kInvalidMark | b0, 1};
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    return {kInvalidMark | b0, 1};
  }
  return {cp, len};
}

bool is_invalid_mark(char32_t cp) { return (cp & kInvalidMark) != 0; }

void append_utf8(std::string& out, char32_t cp) {
  if (is_invalid_mark(cp)) {
    out.push_back(static_cast<char>(cp & 0xFF));
    return;
  }
  if (cp > 0x10FFFF) cp = 0xFFFD;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// One piece of text between white space, by byte offsets, so that the bytes
// come back exactly as they were.
struct Span {
  size_t begin;
  size_t end;
};

bool form_space(char32_t cp, bool unicode) {
  if (!unicode) return cp < 0x80 && is_ascii_space(static_cast<unsigned char>(cp));
  return is_unicode_space(cp);
}

// The runs that are not white space of the given form. The ASCII form looks
// at bytes only, so U+001C..U+001F and U+00A0 never split an ASCII text.
std::vector<Span> word_spans(std::string_view s, bool unicode) {
  std::vector<Span> spans;
  size_t i = 0;
  bool in_word = false;
  size_t start = 0;
  while (i < s.size()) {
    Decoded d = unicode ? decode_one(s, i) : Decoded{static_cast<unsigned char>(s[i]), 1};
    const bool space = form_space(d.cp, unicode);
    if (space && in_word) {
      spans.push_back({start, i});
      in_word = false;
    } else if (!space && !in_word) {
      start = i;
      in_word = true;
    }
    i += d.len;
  }
  if (in_word) spans.push_back({start, s.size()});
  return spans;
}

// Trims without splitting: page bodies of megabytes are trimmed too.
std::string trim_by(std::string_view s, bool unicode) {
  if (!unicode) {
    size_t begin = 0, end = s.size();
    while (begin < end && is_ascii_space(static_cast<unsigned char>(s[begin]))) ++begin;
    while (end > begin && is_ascii_space(static_cast<unsigned char>(s[end - 1]))) --end;
    return std::string(s.substr(begin, end - begin));
  }
  size_t begin = s.size(), end = 0;
  for (size_t i = 0; i < s.size();) {
    const Decoded d = decode_one(s, i);
    if (!form_space(d.cp, true)) {
      if (begin == s.size()) begin = i;
      end = i + d.len;
    }
    i += d.len;
  }
  return begin < end ? std::string(s.substr(begin, end - begin)) : std::string();
}

std::vector<std::string> split_by(std::string_view s, bool unicode) {
  std::vector<std::string> out;
  for (const Span& sp : word_spans(s, unicode)) {
    out.emplace_back(s.substr(sp.begin, sp.end - sp.begin));
  }
  return out;
}

char ascii_lower_char(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

}  // namespace

TextForm text_form(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return TextForm::kUnicode;
  }
  return TextForm::kAscii;
}

bool is_ascii_space(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_ascii_blank(std::string_view s) {
  for (char c : s) {
    if (!is_ascii_space(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

bool is_unicode_space(char32_t cp) {
  if (is_invalid_mark(cp) || cp > 0x10FFFF) return false;
  if (cp < 0x80)
    return is_ascii_space(static_cast<unsigned char>(cp)) || (cp >= 0x1C && cp <= 0x1F);
  if (cp == 0x85 || cp == 0x2028 || cp == 0x2029) return true;
  return u_charType(static_cast<UChar32>(cp)) == U_SPACE_SEPARATOR;
}

std::string trim_ascii(std::string_view s) { return trim_by(s, false); }
std::vector<std::string> split_ascii(std::string_view s) { return split_by(s, false); }

std::string trim_form(std::string_view s) { return trim_by(s, !is_ascii(s)); }
std::vector<std::string> split_form(std::string_view s) { return split_by(s, !is_ascii(s)); }

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower_char(c);
  return out;
}

namespace {

// Each code point of a UTF-8 text through `f`; invalid bytes kept as they are.
template <typename F>
std::string map_code_points(std::string_view s, F f) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    Decoded d = decode_one(s, i);
    if (is_invalid_mark(d.cp)) {
      out.push_back(s[i]);
    } else {
      append_utf8(out, f(d.cp));
    }
    i += d.len;
  }
  return out;
}

}  // namespace

std::string unicode_simple_lower(std::string_view s) {
  if (is_ascii(s)) return ascii_lower(s);
  return map_code_points(
      s, [](char32_t cp) { return static_cast<char32_t>(u_tolower(static_cast<UChar32>(cp))); });
}

bool is_word_char(char32_t cp) {
  if (cp < 0x80) {
    const char c = static_cast<char>(cp);
    return c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  }
  if (is_invalid_mark(cp) || cp > 0x10FFFF) return false;
  return (U_GET_GC_MASK(static_cast<UChar32>(cp)) & (U_GC_L_MASK | U_GC_N_MASK | U_GC_M_MASK)) != 0;
}

std::string blank_non_word(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const Decoded d = decode_one(s, i);
    if (is_word_char(d.cp)) {
      out.append(s.substr(i, d.len));
    } else {
      out.push_back(' ');
    }
    i += d.len;
  }
  return out;
}

// unicode_simple_lower already chooses by form.
std::string lower_form(std::string_view s) { return unicode_simple_lower(s); }

size_t char_length(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); i += decode_one(s, i).len) ++n;
  return n;
}

std::string char_prefix(std::string_view s, size_t n) {
  size_t i = 0;
  for (size_t k = 0; k < n && i < s.size(); ++k) i += decode_one(s, i).len;
  return std::string(s.substr(0, i));
}

std::u32string utf8_decode(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    Decoded d = decode_one(s, i);
    out.push_back(d.cp);
    i += d.len;
  }
  return out;
}

Utf8Char utf8_char_at(std::string_view s, size_t i) { return decode_one(s, i); }

// Surrogates are written in the three-byte form so that nothing is lost;
// values past U+10FFFF that are not invalid-byte marks become U+FFFD.
std::string utf8_encode(std::u32string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t cp : s) append_utf8(out, cp);
  return out;
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.starts_with(prefix); }
bool ends_with(std::string_view s, std::string_view suffix) { return s.ends_with(suffix); }
bool contains(std::string_view s, std::string_view needle) {
  return s.find(needle) != std::string_view::npos;
}

// An empty `from` would match everywhere; the text is returned unchanged.
std::string replace_all(std::string_view s, std::string_view from, std::string_view to) {
  if (from.empty()) return std::string(s);
  std::string out;
  out.reserve(s.size());
  size_t pos = 0;
  for (size_t hit; (hit = s.find(from, pos)) != std::string_view::npos; pos = hit + from.size()) {
    out.append(s.substr(pos, hit - pos));
    out.append(to);
  }
  out.append(s.substr(pos));
  return out;
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower_char(a[i]) != ascii_lower_char(b[i])) return false;
  }
  return true;
}

}  // namespace audit
