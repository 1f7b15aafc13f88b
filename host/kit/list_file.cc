#include "host/kit/list_file.h"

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
    // CR LF is one line end.
    start = text.substr(end, 2) == "\r\n" ? end + 2 : end + 1;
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

// A byte that a list's text holds: printable ASCII, a tab or a line end.
bool is_text_ascii(char c) { return (c >= ' ' && c <= '~') || c == '\t' || c == '\n' || c == '\r'; }

// Whether `text` reads as a list in the wide form of `width` bytes to a
// character, its own byte first (`little`) or last: most of its ASCII bytes
// stand in a unit whose other bytes are zero, and one such unit is a line
// end, which every list of two lines has. A list with NUL line ends has
// zeros only between its entries: with entries of one byte each, every
// other byte is zero, but no such unit ends a line.
bool reads_as_wide(std::string_view text, size_t width, bool little) {
  size_t ascii = 0;
  for (const char c : text) ascii += is_text_ascii(c) ? 1 : 0;
  size_t beside_zeros = 0;
  bool line_end = false;
  for (size_t i = 0; i + width <= text.size(); i += width) {
    const std::string_view unit = text.substr(i, width);
    const char own = little ? unit.front() : unit.back();
    const std::string_view rest = little ? unit.substr(1) : unit.substr(0, width - 1);
    if (!is_text_ascii(own) || rest.find_first_not_of('\0') != std::string_view::npos) continue;
    ++beside_zeros;
    line_end = line_end || own == '\n' || own == '\r';
  }
  return line_end && 2 * beside_zeros > ascii;
}

// The wide form `text` is in, with a byte-order mark or without one, or ""
// when it is none: read byte by byte, such a file would be garbled entries.
std::string_view wide_form(std::string_view text) {
  using namespace std::string_view_literals;
  if (starts_with(text, "\xFF\xFE\0\0"sv) || starts_with(text, "\0\0\xFE\xFF"sv)) return "UTF-32";
  if (starts_with(text, "\xFF\xFE") || starts_with(text, "\xFE\xFF")) return "UTF-16";
  // Most lists hold no zero byte at all.
  if (text.find('\0') == std::string_view::npos) return "";
  // UTF-32 before UTF-16: its ASCII text reads as both.
  for (const auto& [name, width] :
       {std::pair{"UTF-32"sv, size_t{4}}, std::pair{"UTF-16"sv, size_t{2}}}) {
    if (reads_as_wide(text, width, true) || reads_as_wide(text, width, false)) return name;
  }
  return "";
}

}  // namespace

std::string read_list_text(const std::string& path, ExitStatus status, std::string_view what,
                           size_t max_bytes) {
  BoundedFile file = read_bounded_file(path, max_bytes);
  std::string reason;
  if (file.ok()) {
    const std::string_view wide = wide_form(file.text);
    if (wide.empty()) return std::move(file.text);
    reason = "it is in " + std::string(wide) + "; save it as UTF-8";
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
