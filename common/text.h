// Forms of text. Byte texts (page bodies, service replies, the cleaned page
// text) follow ASCII rules. Texts from the parsers are UTF-8 and come in two
// forms: ASCII when every byte is below 0x80, else Unicode, whose white space
// also holds U+001C..U+001F, U+0085, the Zs category, U+2028 and U+2029.
// Nothing here depends on the C locale. All functions are pure and thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/export.h"

namespace audit {

enum class TextForm { kAscii, kUnicode };

AUDIT_EXPORT TextForm text_form(std::string_view s);
inline bool is_ascii(std::string_view s) { return text_form(s) == TextForm::kAscii; }

// Blank, tab, LF, VT, FF, CR.
AUDIT_EXPORT bool is_ascii_space(unsigned char c);
// Empty, or ASCII white space only.
AUDIT_EXPORT bool is_ascii_blank(std::string_view s);
// The Unicode form's white space, by code point.
AUDIT_EXPORT bool is_unicode_space(char32_t cp);

// Byte texts: ASCII white space only.
AUDIT_EXPORT std::string trim_ascii(std::string_view s);
AUDIT_EXPORT std::vector<std::string> split_ascii(std::string_view s);

// Texts from the parsers: trims or splits by the white space of the text's
// own form. Invalid UTF-8 bytes are kept and never count as white space.
AUDIT_EXPORT std::string trim_form(std::string_view s);
AUDIT_EXPORT std::vector<std::string> split_form(std::string_view s);

// A to Z only.
AUDIT_EXPORT std::string ascii_lower(std::string_view s);
// Simple (one code point to one) Unicode lower-case mapping; ASCII texts get
// ascii_lower. Invalid UTF-8 bytes are kept.
AUDIT_EXPORT std::string unicode_simple_lower(std::string_view s);
// Lower-cases by the text's form.
AUDIT_EXPORT std::string lower_form(std::string_view s);
// Word characters: letters, digits and marks (Unicode categories L, N, M)
// and "_". An invalid UTF-8 byte is none.
AUDIT_EXPORT bool is_word_char(char32_t cp);
// Every character but word characters (white space, punctuation, symbols,
// controls, private-use and format characters) and every invalid UTF-8 byte
// becomes one blank; word characters are kept as they are.
AUDIT_EXPORT std::string blank_non_word(std::string_view s);

// Number of code points (an invalid byte counts as one).
AUDIT_EXPORT size_t char_length(std::string_view s);
// The first n code points.
AUDIT_EXPORT std::string char_prefix(std::string_view s, size_t n);

// Decodes UTF-8 into code points; an invalid byte decodes to U+FFFD-less
// marker 0x80000000|byte so callers can keep it.
AUDIT_EXPORT std::u32string utf8_decode(std::string_view s);
AUDIT_EXPORT std::string utf8_encode(std::u32string_view s);
// The UTF-8 character at byte `i` of `s`, strictly (overlong forms,
// surrogates and values above U+10FFFF are invalid): an invalid byte gives
// utf8_decode's marker and a length of 1.
struct Utf8Char {
  char32_t cp;  // a code point, or the marker of an invalid byte
  size_t len;   // bytes taken, at least 1
};
AUDIT_EXPORT Utf8Char utf8_char_at(std::string_view s, size_t i);

AUDIT_EXPORT bool starts_with(std::string_view s, std::string_view prefix);
AUDIT_EXPORT bool ends_with(std::string_view s, std::string_view suffix);
AUDIT_EXPORT bool contains(std::string_view s, std::string_view needle);
// Replaces every occurrence of `from` (non-empty) by `to`, left to right.
AUDIT_EXPORT std::string replace_all(std::string_view s, std::string_view from,
                                     std::string_view to);
// ASCII case-insensitive equality.
AUDIT_EXPORT bool iequals(std::string_view a, std::string_view b);

}  // namespace audit
