// The lines that open every report file siteaudit writes (the page command's
// --report and the batch command's reports): the character set, a line
// naming the audited address and the time of the audit, and a short
// stylesheet. The report text that follows stays as the audit made it.
// Pure functions.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace audit::host {

// `<meta charset="utf-8">`, then one line naming `url` (password masked)
// and `audited_at` (UTC), escaped, then the style; each ends in "\n".
std::string report_head(std::string_view url, std::time_t audited_at);

// "2024-05-01 12:00:00 UTC".
std::string utc_time_text(std::time_t when);

}  // namespace audit::host
