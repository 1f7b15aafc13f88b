// The character set a page is read in, as browsers choose it: a byte-order
// mark first, then the charset that the reply's Content-Type names, then the
// page's own declaration (a meta element early in the page), then UTF-8.
// Pages are decoded here, once, to UTF-8 for the parser; bytes the charset
// cannot read become U+FFFD. Pure functions; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace audit::page {

// Where the charset came from.
enum class CharsetSource { kBom, kTransport, kMeta, kDefault };

struct PageCharset {
  std::string name;  // a converter name ICU knows ("UTF-8", "windows-1251", ...)
  CharsetSource source = CharsetSource::kDefault;
  size_t bom_length = 0;  // bytes of the byte-order mark to skip
};

// The converter name for a charset label, as browsers read labels: blanks
// around it ignored, any letter case, the Latin-1 and ASCII labels meaning
// windows-1252. None for a label no converter knows.
std::optional<std::string> charset_for_label(std::string_view label);

// The charset a meta element declares in the first bytes of the page
// (<meta charset> or <meta http-equiv=Content-Type content="...charset=">),
// found the way browsers scan for it before parsing. None when none is
// declared there, or with a label no converter knows.
std::optional<std::string> declared_charset(std::string_view bytes);

// The charset to read `bytes` in; `transport` is the Content-Type charset of
// the reply (none: the reply names none). An unknown transport label is
// passed over.
PageCharset choose_charset(std::string_view bytes, const std::optional<std::string>& transport);

// `bytes` in UTF-8, read in `charset` (its byte-order mark dropped), each
// NUL made U+FFFD. Returns a view of `bytes` itself when they are already
// valid UTF-8 without a mark or a NUL, else of `storage`, which it fills.
std::string_view to_utf8(std::string_view bytes, const PageCharset& charset, std::string& storage);

}  // namespace audit::page
