#include "host/kit/report_head.h"

#include "host/kit/messages.h"
#include "report/fragments.h"

namespace audit::host {

namespace {

// Readable width and font; list items keep their line breaks (a heading per
// line in the headers list); the hints blocks (every second h1 and its list:
// each section is followed by its hints) stand apart from the values; print
// uses the whole page. No script, no outside resource.
constexpr std::string_view kStyle =
    "<style>"
    "body{max-width:50em;margin:1.5em auto;padding:0 1em;color:#222;"
    "font:16px/1.5 system-ui,-apple-system,\"Segoe UI\",Roboto,sans-serif}"
    "h1{font-size:1.35em;margin:1.6em 0 .2em}h2{font-size:1.05em;margin:1em 0 .2em}"
    "hr{border:0;border-top:1px solid #ccc}ul{padding-left:1.5em}"
    "li{white-space:pre-line;overflow-wrap:anywhere}"
    "h1:nth-of-type(even){font-size:1em;color:#555;margin-top:.8em}"
    "h1:nth-of-type(even)+hr{display:none}"
    "h1:nth-of-type(even)+hr+ul{background:#f3f6f9;border-left:4px solid #5b8db8;"
    "margin:0;padding:.4em 1em .4em 2em;font-size:.95em}"
    "p.audited{color:#555;font-size:.9em}"
    "@media print{body{max-width:none;margin:0;font-size:11pt}"
    "h1,h2{break-after:avoid}li{break-inside:avoid}"
    "h1:nth-of-type(even)+hr+ul{background:none}}"
    "</style>\n";

}  // namespace

std::string utc_time_text(std::time_t when) {
  std::tm parts{};
  gmtime_r(&when, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts);
  return text;
}

std::string report_head(std::string_view url, std::time_t audited_at) {
  return "<meta charset=\"utf-8\">\n<p class=\"audited\">Audit of " +
         fragment::escape(masked_address(url)) + " on " +
         fragment::escape(utc_time_text(audited_at)) + "</p>\n" + std::string(kStyle);
}

}  // namespace audit::host
