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

// A zero byte, another byte, a zero byte: what UTF-16 makes of any two ASCII
// characters in a row (a line end among them), whichever byte comes first.
// A list whose lines end with NUL has it only around a line of one byte,
// which is no address and no proxy.
bool zeros_apart_by_one(std::string_view text) {
  for (size_t i = text.find('\0'); i != std::string_view::npos && i + 2 < text.size();
       i = text.find('\0', i + 1)) {
    if (text[i + 1] != '\0' && text[i + 2] == '\0') return true;
  }
  return false;
}

// UTF-32 makes three zero bytes around each ASCII character.
bool zeros_apart_by_one_in_threes(std::string_view text) {
  using namespace std::string_view_literals;
  for (size_t i = text.find("\0\0\0"sv); i != std::string_view::npos && i + 6 < text.size();
       i = text.find("\0\0\0"sv, i + 1)) {
    if (text[i + 3] != '\0' && text.substr(i + 4, 3) == "\0\0\0"sv) return true;
  }
  return false;
}

// The wide form `text` is in, with a byte-order mark or without one, or ""
// when it is none: read byte by byte, such a file would be garbled entries.
std::string_view wide_form(std::string_view text) {
  using namespace std::string_view_literals;
  if (starts_with(text, "\xFF\xFE\0\0"sv) || starts_with(text, "\0\0\xFE\xFF"sv) ||
      zeros_apart_by_one_in_threes(text)) {
    return "UTF-32";
  }
  if (starts_with(text, "\xFF\xFE") || starts_with(text, "\xFE\xFF") || zeros_apart_by_one(text)) {
    return "UTF-16";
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
