#include "host/kit/list_file.h"

#include <array>
#include <cerrno>
#include <cstring>

#include "common/file_read.h"
#include "common/text.h"
#include "host/kit/messages.h"
#include "request/http_client.h"

namespace audit::host {

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

// Where the line starting at `start` ends: at LF, CR or NUL, or the text's
// end.
size_t line_end(std::string_view text, size_t start) {
  const size_t end = text.find_first_of(std::string_view("\n\r\0", 3), start);
  return end == std::string_view::npos ? text.size() : end;
}

// Where the line after the line end at `end` starts: CR LF is one line end.
size_t next_line_start(std::string_view text, size_t end) {
  return text.substr(end, 2) == "\r\n" ? end + 2 : end + 1;
}

}  // namespace

void for_each_list_entry(std::string_view text,
                         const std::function<void(std::string_view, size_t)>& take) {
  size_t start = 0;
  size_t number = 0;
  while (start < text.size()) {
    ++number;
    const size_t end = line_end(text, start);
    std::string_view line = text.substr(start, end - start);
    // Files joined end to end may bring a mark to any line.
    if (starts_with(line, kUtf8Mark)) line.remove_prefix(kUtf8Mark.size());
    const std::string bare = trim_form(line);
    if (!bare.empty() && bare.front() != '#') take(line, number);
    start = next_line_start(text, end);
  }
}

std::vector<ListEntry> list_entries(std::string_view text, bool trimmed) {
  std::vector<ListEntry> entries;
  for_each_list_entry(text, [&](std::string_view line, size_t number) {
    entries.push_back({trimmed ? trim_form(line) : std::string(line), number});
  });
  return entries;
}

std::vector<std::string> list_lines(std::string_view text, bool trimmed) {
  std::vector<std::string> lines;
  for (ListEntry& entry : list_entries(text, trimmed)) lines.push_back(std::move(entry.text));
  return lines;
}

namespace {

bool is_ascii_letter_or_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A character a list of text holds: none of the controls (C0, DEL, C1) but
// tab and the line ends LF and CR.
bool is_text_char(char32_t cp) {
  return (cp >= 0x20 && cp < 0x7F) || cp == '\t' || cp == '\n' || cp == '\r' || cp > 0x9F;
}

// The first character of `text` read byte by byte that no text holds.
struct NotText {
  size_t at = std::string_view::npos;  // where it starts; npos: there is none
  bool control = false;                // a control character, else no UTF-8
};

// The bytes a list of text holds as they stand: printable ASCII, tab and
// the line ends, NUL included. A list is mostly these, looked up a byte at
// a time.
constexpr auto kPlainBytes = [] {
  std::array<bool, 256> plain{};
  for (size_t c = 0x20; c < 0x7F; ++c) plain[c] = true;
  for (const char c : {'\t', '\n', '\r', '\0'}) plain[static_cast<unsigned char>(c)] = true;
  return plain;
}();

NotText first_not_text(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (kPlainBytes[c]) {
      ++i;
      continue;
    }
    if (c < 0x80) return {i, true};
    const Utf8Char ch = utf8_char_at(text, i);
    if (ch.cp > 0x10FFFF) return {i, false};
    if (!is_text_char(ch.cp)) return {i, true};
    i += ch.len;
  }
  return {};
}

// The number (from 1) of the line that holds the byte at `at`, which is no
// line end.
size_t line_of(std::string_view text, size_t at) {
  size_t number = 1;
  for (size_t start = 0;; ++number) {
    const size_t end = line_end(text, start);
    if (at < end) return number;
    start = next_line_start(text, end);
  }
}

// Whether `text`, text with zero bytes, reads as a list with NUL line ends
// as find -print0 writes it. Read so, UTF-16 or UTF-32 with ASCII in it has
// a zero beside each ASCII character: most entries are of one byte, and
// some are what such a list does not hold, an entry of one byte that is no
// letter or digit (no host name: "." ":" "/") or an empty line beside a
// NUL line end (but the zeros that pad the end).
bool reads_as_nul_list(std::string_view text) {
  const size_t padded = text.find_last_not_of('\0') + 1;
  size_t entries = 0;
  size_t one_byte = 0;
  bool odd = false;
  for (size_t start = 0; start < padded;) {
    const size_t end = line_end(text, start);
    if (end == start) {
      odd = odd || text[end] == '\0' || (start > 0 && text[start - 1] == '\0');
    } else {
      ++entries;
      if (end - start == 1) {
        ++one_byte;
        odd = odd || !is_ascii_letter_or_digit(text[start]);
      }
    }
    start = next_line_start(text, end);
  }
  return !odd || 2 * one_byte <= entries;
}

struct WideForm {
  std::string_view name;
  size_t width;  // bytes to a unit
  bool little;   // the unit's low byte first
};

// The units of `text` read in `form` that are ASCII (a text character in
// the low byte, zeros in the others), or npos when a unit is no character
// of a text (a control, NUL included, a surrogate out of its pair, a value
// above U+10FFFF) or the text is no whole number of units.
size_t ascii_units(std::string_view text, const WideForm& form) {
  constexpr size_t kNone = std::string_view::npos;
  if (text.size() % form.width != 0) return kNone;
  size_t ascii = 0;
  bool after_high = false;  // a high surrogate before, waiting for its low one
  for (size_t i = 0; i < text.size(); i += form.width) {
    char32_t cp = 0;
    for (size_t k = 0; k < form.width; ++k) {
      cp = (cp << 8) |
           static_cast<unsigned char>(text[form.little ? i + form.width - 1 - k : i + k]);
    }
    const bool high = cp >= 0xD800 && cp <= 0xDBFF;
    const bool low = cp >= 0xDC00 && cp <= 0xDFFF;
    if (form.width == 4 ? high || low || cp > 0x10FFFF : after_high != low) return kNone;
    if (!is_text_char(cp)) return kNone;
    after_high = form.width == 2 && high;
    ascii += cp < 0x80 ? 1 : 0;
  }
  return after_high ? kNone : ascii;
}

// The wide form `text` is in, with a byte-order mark or without one, or ""
// when it is none: read byte by byte, such a file would be garbled entries.
// `text_as_bytes` tells whether it is text read byte by byte.
std::string_view wide_form(std::string_view text, bool text_as_bytes) {
  using namespace std::string_view_literals;
  if (starts_with(text, "\xFF\xFE\0\0"sv) || starts_with(text, "\0\0\xFE\xFF"sv)) return "UTF-32";
  if (starts_with(text, "\xFF\xFE") || starts_with(text, "\xFE\xFF")) return "UTF-16";
  // Most lists hold no zero byte at all.
  if (text.find('\0') == std::string_view::npos) return "";
  if (text_as_bytes && reads_as_nul_list(text)) return "";
  // Of the forms the text reads in, the one with the most ASCII units: the
  // same text in the other byte order reads as other characters, with no
  // ASCII unit or few.
  static constexpr WideForm kForms[] = {
      {"UTF-32", 4, true}, {"UTF-32", 4, false}, {"UTF-16", 2, true}, {"UTF-16", 2, false}};
  std::string_view form;
  size_t most = 0;
  for (const WideForm& candidate : kForms) {
    const size_t ascii = ascii_units(text, candidate);
    if (ascii == std::string_view::npos || ascii <= most) continue;
    form = candidate.name;
    most = ascii;
  }
  return form;
}

}  // namespace

std::string list_text_refusal(std::string_view text) {
  const NotText not_text = first_not_text(text);
  const std::string_view wide = wide_form(text, not_text.at == std::string_view::npos);
  if (!wide.empty()) return "it is in " + std::string(wide) + "; save it as UTF-8";
  if (not_text.at == std::string_view::npos) return "";
  return "it is not a text file: line " + std::to_string(line_of(text, not_text.at)) +
         (not_text.control ? " holds a control character" : " holds bytes that are not UTF-8");
}

std::string read_list_text(const std::string& path, ExitStatus status, std::string_view what,
                           size_t max_bytes) {
  BoundedFile file = read_bounded_file(path, max_bytes);
  std::string reason;
  if (file.ok()) {
    reason = list_text_refusal(file.text);
    if (reason.empty()) return std::move(file.text);
  } else {
    reason = file.too_large         ? larger_than(max_bytes)
             : file.error == EISDIR ? "it is a folder"
                                    : std::strerror(file.error);
  }
  throw CommandError(status, "cannot read " + std::string(what) + " " + path + ": " + reason);
}

std::vector<std::string> read_list_file(const std::string& path, bool trimmed, ExitStatus status,
                                        std::string_view what, size_t max_bytes) {
  return list_lines(read_list_text(path, status, what, max_bytes), trimmed);
}

std::vector<std::string> read_proxies_file(const std::string& path) {
  const std::string text =
      read_list_text(path, kExitSettings, "the proxies file", kMaxProxiesFileBytes);
  std::vector<std::string> proxies;
  for (ListEntry& entry : list_entries(text, true)) {
    const std::string refusal = proxy_address_refusal(entry.text);
    if (!refusal.empty()) {
      throw CommandError(kExitSettings, "the proxies file " + path + ", line " +
                                            std::to_string(entry.line) +
                                            ", is not a proxy address: " + refusal);
    }
    proxies.push_back(std::move(entry.text));
  }
  return proxies;
}

}  // namespace audit::host
