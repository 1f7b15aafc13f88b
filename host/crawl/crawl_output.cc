#include "host/crawl/crawl_output.h"

#include <charconv>

#include "common/labels.h"
#include "host/kit/address.h"
#include "host/kit/messages.h"
#include "host/kit/render.h"
#include "report/fragments.h"
#include "request/http_client.h"

namespace audit::host {
namespace {

// Not printf: Qt's application sets the locale from the environment, and
// LC_NUMERIC would turn the point into a comma.
std::string fixed(double value, int decimals) {
  char buf[512];  // room for any double
  const auto end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  return std::string(buf, end.ptr);
}

}  // namespace

std::string jsonl_line(const CrawlLine& line) {
  // Written piece by piece: the host writes every page's line on its one
  // thread, and a JSON tree of each record and link list cost it more than
  // the rest of a report together.
  std::string out = R"({"url":)";
  append_json_text(out, line.url);
  out += R"(,"status":)";
  append_json_text(out, line.status);
  out += R"(,"record":{)";
  bool first = true;
  for (const auto& [label, value] : line.record) {
    if (!first) out += ',';
    first = false;
    append_json_text(out, label);
    out += ':';
    append_json(out, value);
  }
  out += R"(},"internal_links":[)";
  // Room for the links at once: a line of a million links grown by
  // doubling took twice its size.
  size_t room = out.size() + 3;
  for (const std::string& link : line.internal_links) room += link.size() + 3;
  out.reserve(room);
  first = true;
  for (const std::string& link : line.internal_links) {
    if (!first) out += ',';
    first = false;
    // In the form a fetch would send it, like the addresses; only an
    // address with an "@" can carry a password.
    if (link.find('@') == std::string::npos && !needs_requote(link)) {
      append_json_text(out, link);
    } else {
      append_json_text(out, shown_address(link));
    }
  }
  out += R"(],"error":)";
  if (line.error) {
    append_json_text(out, *line.error);
  } else {
    out += "null";
  }
  out += "}\n";
  return out;
}

std::string csv_field(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string csv_text(std::string_view text) {
  std::string shown = fragment::show_controls(text);
  // A spreadsheet reads a cell starting with these as a formula.
  if (!shown.empty() &&
      std::string_view("=+-@\t\r").find(shown.front()) != std::string_view::npos) {
    shown.insert(shown.begin(), '\'');
  }
  return shown;
}

std::string csv_header() {
  std::string out = "url,status";
  for (const char* l : label::kCrawlRecord) out.append(",").append(csv_field(l));
  return out + ",error\r\n";
}

std::string csv_row(const CrawlLine& line) {
  std::string out = csv_field(line.url) + "," + csv_field(line.status);
  for (const char* l : label::kCrawlRecord) {
    const Value* value = line.record.find(l);
    out += ',';
    if (value == nullptr) continue;
    const bool number = value->kind() == Value::Kind::kInt || value->kind() == Value::Kind::kReal;
    out += csv_field(number ? to_text(*value) : csv_text(to_text(*value)));
  }
  return out + "," + (line.error ? csv_field(*line.error) : std::string()) + "\r\n";
}

std::string progress_text(int64_t reported, int64_t queued, double seconds) {
  const double rate = seconds > 0 ? static_cast<double>(reported) / seconds : 0.0;
  return std::to_string(reported) + " pages reported, " + std::to_string(queued) + " queued, " +
         fixed(rate, 1) + " pages/s";
}

std::string summary_text(const CrawlTally& tally, double seconds) {
  int64_t pages = 0;
  std::string by_status;
  for (const char* status : {"completed", "parse error", "err"}) {
    auto it = tally.find(status);
    const int64_t n = it == tally.end() ? 0 : it->second;
    pages += n;
    by_status += (by_status.empty() ? "" : ", ") + std::to_string(n) + " " + status;
  }
  auto none = tally.find("no reply");
  const int64_t no_reply = none == tally.end() ? 0 : none->second;
  return "crawl: " + std::to_string(pages) + " pages (" + by_status + "), " +
         std::to_string(no_reply) + " no reply, " + fixed(seconds, 2) + " s";
}

}  // namespace audit::host
