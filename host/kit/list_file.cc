#include "host/kit/list_file.h"

#include <cerrno>
#include <cstring>

#include "common/file_read.h"
#include "common/text.h"
#include "host/kit/messages.h"
#include "request/http_client.h"

namespace audit::host {

void for_each_list_entry(std::string_view text,
                         const std::function<void(std::string_view, size_t)>& take) {
  size_t start = 0;
  size_t number = 0;
  while (start < text.size()) {
    ++number;
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (ends_with(line, "\r")) line.remove_suffix(1);
    const std::string bare = trim_form(line);
    if (!bare.empty() && bare.front() != '#') take(line, number);
    start = end + 1;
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

// A UTF-16 byte-order mark (either order), or a zero byte among the first
// two, as ASCII text in UTF-16 has without a mark: read byte by byte, such a
// file would be one garbled entry per line.
bool in_utf16(std::string_view text) {
  if (starts_with(text, "\xFF\xFE") || starts_with(text, "\xFE\xFF")) return true;
  return text.substr(0, 2).find('\0') != std::string_view::npos;
}

}  // namespace

std::string read_list_text(const std::string& path, ExitStatus status, std::string_view what,
                           size_t max_bytes) {
  BoundedFile file = read_bounded_file(path, max_bytes);
  std::string reason;
  if (file.ok()) {
    // Some editors save a byte-order mark first; it is no part of the
    // first entry.
    if (starts_with(file.text, "\xEF\xBB\xBF")) file.text.erase(0, 3);
    if (!in_utf16(file.text)) return std::move(file.text);
    reason = "it is in UTF-16; save it as UTF-8";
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
