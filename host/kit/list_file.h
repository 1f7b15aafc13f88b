// Files of one entry per line: the batch's addresses, the proxies of the
// crawl and the batch. A line ends at LF, CR LF, a lone CR or NUL; a UTF-8
// byte-order mark at its start is skipped; blank lines and comment lines
// ("#" after any leading white space) are skipped. The text ends at a
// Ctrl-Z that only more of them and line ends follow (DOS tools end a text
// file so).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/kit/exit_status.h"

namespace audit::host {

// The bounds of the files read whole: a list of addresses may be long (about
// 200,000 addresses), a list of proxies is read like a settings file.
inline constexpr size_t kMaxAddressFileBytes = 16 << 20;
inline constexpr size_t kMaxProxiesFileBytes = 1 << 20;

struct ListEntry {
  std::string text;
  size_t line = 0;  // from 1
  friend bool operator==(const ListEntry&, const ListEntry&) = default;
};

// Hands `take` each entry of `text` as written, with its line number (from
// 1), in order: the text is not copied.
void for_each_list_entry(std::string_view text,
                         const std::function<void(std::string_view, size_t)>& take);

// The entries of `text` with their line numbers. With `trimmed` each is
// trimmed of white space at both ends; otherwise it stays as written (the
// batch worker trims its addresses itself).
std::vector<ListEntry> list_entries(std::string_view text, bool trimmed);

// The entries of `text`, without their line numbers.
std::vector<std::string> list_lines(std::string_view text, bool trimmed);

// Why `text` cannot be read as a list, or "" when it can: "it is in UTF-16;
// save it as UTF-8" (or UTF-32) for a wide form, told by its byte-order
// mark or, without one, by the form's units holding ASCII and no controls
// where the bytes read as no list with NUL line ends that holds no control
// byte; "it is not a text file: line N holds a control character" (or
// "bytes that are not UTF-8") for the first line holding a control
// character but tab, or bytes that are no UTF-8. A comment line is not
// read: only a control byte in it (C0 but tab, DEL) refuses the file.
std::string list_text_refusal(std::string_view text);

// The text of the list file at `path`. A folder, a missing or unreadable
// file, one larger than `max_bytes`, or one that list_text_refusal refuses
// end the command with `status` and "cannot read WHAT PATH: REASON".
std::string read_list_text(const std::string& path, ExitStatus status, std::string_view what,
                           size_t max_bytes);

// The entries of the file at `path`, read by read_list_text.
std::vector<std::string> read_list_file(const std::string& path, bool trimmed, ExitStatus status,
                                        std::string_view what, size_t max_bytes);

// The trimmed entries of a proxies file, read like read_list_file. An entry
// that is not a proxy address ends the command with status 78, naming its
// line but never its text (a proxy may carry a password).
std::vector<std::string> read_proxies_file(const std::string& path);

}  // namespace audit::host
