// Files of one entry per line: the batch's addresses, the proxies of the
// crawl and the batch. Blank lines and comment lines ("#" after any leading
// white space) are skipped; "\r\n" ends a line too.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/kit/exit_status.h"

namespace audit::host {

// The entries of `text`. With `trimmed` each is trimmed of white space at
// both ends; otherwise it stays as written (the batch worker trims its
// addresses itself).
std::vector<std::string> list_lines(std::string_view text, bool trimmed);

// The entries of the file at `path`. A folder, a missing or unreadable file
// end the command with `status` and "cannot read WHAT PATH: REASON".
std::vector<std::string> read_list_file(const std::string& path, bool trimmed, ExitStatus status,
                                        std::string_view what);

}  // namespace audit::host
