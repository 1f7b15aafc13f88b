#include "host/kit/list_file.h"

#include <algorithm>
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

// The bytes that end a line: LF, CR and NUL.
constexpr auto kLineEndBytes = [] {
  std::array<bool, 256> line_end{};
  for (const char c : {'\n', '\r', '\0'}) line_end[static_cast<unsigned char>(c)] = true;
  return line_end;
}();

// Where the line starting at `start` ends: at LF, CR or NUL, or the text's
// end. A byte at a time through a table: a list is read twice so, once to
// judge it and once for its entries.
size_t line_end(std::string_view text, size_t start) {
  size_t end = start;
  while (end < text.size() && !kLineEndBytes[static_cast<unsigned char>(text[end])]) ++end;
  return end;
}

// Where the line after the line end at `end` starts: CR LF is one line end.
size_t next_line_start(std::string_view text, size_t end) {
  return text.substr(end, 2) == "\r\n" ? end + 2 : end + 1;
}

// The text before its end-of-file mark: a Ctrl-Z that only more of them
// and line ends follow, as DOS tools end a text file and pad its last
// record. A zero byte after it is no padding: in a wide form it is the
// other half of a character.
std::string_view before_end_mark(std::string_view text) {
  const size_t last = text.find_last_not_of("\x1A\r\n");
  const size_t mark = text.find('\x1A', last == std::string_view::npos ? 0 : last + 1);
  return text.substr(0, mark);
}

enum class LineKind { kBlank, kComment, kEntry };

// A comment's "#" comes first past the white space that trimming removes.
LineKind line_kind(std::string_view line) {
  // Most lines start with their text: printable ASCII, no white space in
  // either form of trimming.
  const char first = line.empty() ? ' ' : line.front();
  if (first > ' ' && first < 0x7F) return first == '#' ? LineKind::kComment : LineKind::kEntry;
  const std::string bare = trim_form(line);
  return bare.empty()          ? LineKind::kBlank
         : bare.front() == '#' ? LineKind::kComment
                               : LineKind::kEntry;
}

// Hands `visit` each line of `text` up to its end-of-file mark, past a
// byte-order mark, with its number (from 1) and kind, while `visit`
// returns true.
template <typename Visit>
void for_each_line(std::string_view text, Visit visit) {
  text = before_end_mark(text);
  size_t number = 0;
  for (size_t start = 0; start < text.size();) {
    const size_t end = line_end(text, start);
    std::string_view line = text.substr(start, end - start);
    // Files joined end to end may bring a mark to any line.
    if (starts_with(line, kUtf8Mark)) line.remove_prefix(kUtf8Mark.size());
    if (!visit(line, ++number, line_kind(line))) return;
    start = next_line_start(text, end);
  }
}

}  // namespace

void for_each_list_entry(std::string_view text,
                         const std::function<void(std::string_view, size_t)>& take) {
  for_each_line(text, [&](std::string_view line, size_t number, LineKind kind) {
    if (kind == LineKind::kEntry) take(line, number);
    return true;
  });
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

// The bytes a line of text holds as they stand: printable ASCII and tab. A
// list is mostly these, looked up a byte at a time.
constexpr auto kPlainBytes = [] {
  std::array<bool, 256> plain{};
  for (size_t c = 0x20; c < 0x7F; ++c) plain[c] = true;
  plain['\t'] = true;
  return plain;
}();

// The control bytes that no text holds in UTF-8 or any form of a byte to a
// character: C0 but tab and the line ends (NUL included), and DEL.
constexpr auto kControlBytes = [] {
  std::array<bool, 256> control{};
  for (size_t c = 0; c < 0x20; ++c) control[c] = true;
  for (const char c : {'\t', '\n', '\r', '\0'}) control[static_cast<unsigned char>(c)] = false;
  control[0x7F] = true;
  return control;
}();

bool has_control_byte(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return kControlBytes[static_cast<unsigned char>(c)]; });
}

// What makes a line no text.
enum class Fault { kNone, kControl, kNotUtf8 };

// An entry's or a blank line's fault: a control character (C0 but tab, DEL
// or C1), or bytes that are no UTF-8 (read strictly).
Fault line_fault(std::string_view line) {
  for (size_t i = 0; i < line.size();) {
    const auto c = static_cast<unsigned char>(line[i]);
    if (kPlainBytes[c]) {
      ++i;
      continue;
    }
    if (c < 0x80) return Fault::kControl;
    const Utf8Char ch = utf8_char_at(line, i);
    if (ch.cp > 0x10FFFF) return Fault::kNotUtf8;
    if (!is_text_char(ch.cp)) return Fault::kControl;
    i += ch.len;
  }
  return Fault::kNone;
}

// The first line of a list that is no text, and its fault. A comment is not
// read, so it may be in any form (Latin-1 as well as UTF-8); only a control
// byte in it, which no form writes, still tells a file that is no text.
struct NotText {
  size_t line = 0;  // from 1
  Fault fault = Fault::kNone;
};

NotText first_not_text(std::string_view text) {
  NotText found;
  for_each_line(text, [&](std::string_view line, size_t number, LineKind kind) {
    if (kind != LineKind::kComment) {
      found = {number, line_fault(line)};
    } else if (has_control_byte(line)) {
      found = {number, Fault::kControl};
    }
    return found.fault == Fault::kNone;
  });
  return found;
}

// Whether `text`, text with zero bytes and no control byte, reads as a
// list with NUL line ends as find -print0 writes it. Read so, UTF-16 or
// UTF-32 with ASCII in it has a zero beside each ASCII character: most
// entries are of one byte, and some are what such a list does not hold, an
// entry of one byte that is no letter or digit (no host name: "." ":" "/")
// or an empty line beside a NUL line end (but the zeros that pad the end).
// Where the bytes are no text as they stand (`text_as_bytes` false), one
// empty line beside a NUL is enough to tell a wide form, whatever its
// script: each of its line ends makes one ("\n\0", "\0\n", the last
// "\n\0" too), and so does each of its characters in UTF-32.
bool reads_as_nul_list(std::string_view text, bool text_as_bytes) {
  const size_t padded = text.find_last_not_of('\0') + 1;
  size_t entries = 0;
  size_t one_byte = 0;
  bool odd_entry = false;
  bool empty_line = false;
  for (size_t start = 0; start < padded;) {
    const size_t end = line_end(text, start);
    if (end == start) {
      empty_line = empty_line || text[end] == '\0' || (start > 0 && text[start - 1] == '\0');
    } else {
      ++entries;
      if (end - start == 1) {
        ++one_byte;
        odd_entry = odd_entry || !is_ascii_letter_or_digit(text[start]);
      }
    }
    start = next_line_start(text, end);
  }
  const bool padded_line_end =
      padded > 0 && padded < text.size() && (text[padded - 1] == '\n' || text[padded - 1] == '\r');
  if (!text_as_bytes && (empty_line || padded_line_end)) return false;
  return !(odd_entry || empty_line) || 2 * one_byte <= entries;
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
  // A list with NUL line ends is read as one, or refused for what is wrong
  // in it (a name in Latin-1), when it holds no control byte: a wide form
  // holds one in each character from U+0100 to U+1FFF (Greek, Cyrillic,
  // Hebrew, Arabic, Indic scripts), and one of ASCII reads as no such list.
  if (!has_control_byte(text) && reads_as_nul_list(text, text_as_bytes)) return "";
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
  text = before_end_mark(text);
  const NotText not_text = first_not_text(text);
  const std::string_view wide = wide_form(text, not_text.fault == Fault::kNone);
  if (!wide.empty()) return "it is in " + std::string(wide) + "; save it as UTF-8";
  if (not_text.fault == Fault::kNone) return "";
  return "it is not a text file: line " + std::to_string(not_text.line) +
         (not_text.fault == Fault::kControl ? " holds a control character"
                                            : " holds bytes that are not UTF-8");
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
