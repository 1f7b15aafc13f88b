#include "host/page/page_output.h"

#include <charconv>

#include "common/guard.h"
#include "common/labels.h"
#include "common/text.h"
#include "host/kit/address.h"
#include "host/kit/messages.h"
#include "host/kit/render.h"
#include "scraper/links.h"

namespace audit::host {

namespace {

using Json = nlohmann::ordered_json;

const char* const kSectionTitles[] = {"Basic SEO", "Analyse",   "Links",
                                      "Stats",     "Usability", "Tech"};
const char* const kSectionSignals[] = {"ubasicseoSignal", "uanalyseSignal",   "ulinksSignal",
                                       "ustatsSignal",    "uusabilitySignal", "utechSignal"};
constexpr std::string_view kStatusPrefix = "updatestatusbarSignal:";

// The readability score reads as a score with two decimals; the JSON keeps
// the value.
std::string value_text(const std::string& label, const Value& value) {
  if (label == label::kReadability && value.is_real()) {
    // to_chars: the locale Qt sets must not turn the point into a comma.
    char text[32];
    const auto end =
        std::to_chars(text, text + sizeof text, value.as_real(), std::chars_format::fixed, 2);
    return std::string(text, end.ptr);
  }
  return escape_controls(to_text(value));
}

std::string section_text(Section s, const ResultDict& items) {
  std::string out = std::string(kSectionTitles[static_cast<int>(s)]) + "\n";
  for (const auto& [label, value] : items)
    out += "  " + label + ": " + value_text(label, value) + "\n";
  return out;
}

// An item's lines after its first are indented once more, so a headers
// list entry ("H1:" and its headings) shows one heading per line.
std::string list_text(const std::string& title, const std::vector<std::string>& items) {
  std::string out = "  " + title + " (" + std::to_string(items.size()) + ")\n";
  for (const auto& item : items) {
    std::string indent = "    ";
    size_t start = 0;
    while (true) {
      const size_t end = item.find('\n', start);
      out += indent + escape_controls(std::string_view(item).substr(start, end - start)) + "\n";
      if (end == std::string::npos) break;
      start = end + 1;
      indent = "      ";
    }
  }
  return out;
}

std::vector<std::string> keys_of(const ImageMap& map) {
  std::vector<std::string> keys;
  for (const auto& entry : map) keys.push_back(entry.first);
  return keys;
}

Json texts(const std::vector<std::string>& items) {
  Json array = Json::array();
  for (const auto& item : items) array.push_back(item);
  return array;
}

Json image_map(const ImageMap& map) {
  Json object = Json::object();
  for (const auto& [src, alt] : map) object[src] = alt;
  return object;
}

Json or_null(const std::string& text) { return text.empty() ? Json(nullptr) : Json(text); }

}  // namespace

std::string status_text(const std::string& signal) {
  if (!starts_with(signal, kStatusPrefix)) return "";
  return "[" + escape_controls(signal.substr(kStatusPrefix.size())) + "]\n";
}

std::string status_line(int64_t status_code) {
  return "Status: " + std::to_string(status_code) + "\n";
}

std::string text_for_event(const AuditRecord& r, const std::string& signal) {
  for (Section s : kSections) {
    if (signal != kSectionSignals[static_cast<int>(s)]) continue;
    std::string out = section_text(s, *r.sections[static_cast<int>(s)]);
    if (s == Section::kTech) out += list_text("Response headers", header_lines(r.response_headers));
    return out;
  }
  if (signal == "uhintsSignal") {
    std::string out = "Hints\n";
    for (Section s : kSections)
      out += list_text(kSectionTitles[static_cast<int>(s)], r.hints->of(s));
    return out;
  }
  if (signal == "uanalysevarsSignal") {
    return "Analyse details\n" + list_text("Main keywords", r.main_keywords) +
           list_text("Bolds \"strong\"", r.bolds.strong_list) +
           list_text("Bolds \"b\"", r.bolds.b_list) + list_text("Headers list", r.headers_list) +
           list_text("Images with alt", keys_of(r.images.images_alt)) +
           list_text("Images without alt", keys_of(r.images.images_no_alt));
  }
  if (signal == "ulinksvarsSignal") {
    return "Links details\n" + list_text("External Links", r.external_links) +
           list_text("Internal Links", r.internal_links) +
           list_text("Nofollow Links", r.nofollow_links) +
           list_text("Not friendly Links", r.unfriendly_urls) +
           list_text("Duplicated Links", r.links_dupes);
  }
  if (signal == "uusabilitysvarsSignal") {
    return "Usability details\n" + list_text("All images", r.all_images) +
           list_text("Found multimedia", r.all_multimedia) +
           list_text("Found documents", r.all_docs);
  }
  return "";
}

Json headers_to_json(const HeaderMap& headers) {
  Json object = Json::object();
  for (const auto& field : headers.fields()) {
    // A repeated header (two Set-Cookie lines, say) is the list of its values.
    object[field.name] = field.values.size() == 1 ? Json(field.values[0]) : texts(field.values);
  }
  return object;
}

std::string not_audited_reason(const FetchOutcome& fetch) {
  if (fetch.out_of_memory) return kOutOfMemory;
  if (!fetch.not_html_type.empty())
    return "the reply is " + fetch.not_html_type + ", not an HTML page";
  if (!fetch.parse_refusal.empty()) return fetch.parse_refusal;
  if (fetch.no_html) return "the page holds no HTML to audit";
  return "";
}

std::string page_outcome(const AuditRecord& record, const FetchOutcome& fetch) {
  return fetch.out_of_memory ? "failed" : record.outcome();
}

Json record_to_json(const std::string& url, const AuditRecord& r, const FetchOutcome& fetch) {
  Json out = Json::object();
  out["url"] = masked_address(url);
  out["outcome"] = page_outcome(r, fetch);
  out["status_code"] = fetch.status_code ? Json(*fetch.status_code) : Json(nullptr);
  out["error"] = or_null(r.url_error ? fetch.error : not_audited_reason(fetch));
  out["redirect_to"] = r.redirect
                           ? or_null(masked_address(redirect_target(url, fetch.location).address))
                           : Json(nullptr);
  out["statuses"] = texts(r.statuses);
  Json sections = Json::object();
  Json hints = Json::object();
  for (Section s : kSections) {
    const auto& items = r.sections[static_cast<int>(s)];
    sections[section_name(s)] = items ? to_json(Value(*items)) : Json::object();
    hints[section_name(s)] = r.hints ? texts(r.hints->of(s)) : Json::array();
  }
  out["sections"] = sections;
  out["response_headers"] = headers_to_json(r.response_headers);
  out["hints"] = hints;
  out["details"] = {
      {"main_keywords", texts(r.main_keywords)},
      {"bolds",
       {{"strong_list", texts(r.bolds.strong_list)},
        {"b_list", texts(r.bolds.b_list)},
        {"strong_count", r.bolds.strong_count},
        {"b_count", r.bolds.b_count}}},
      {"headers_list", texts(r.headers_list)},
      {"images",
       {{"images_alt", image_map(r.images.images_alt)},
        {"images_no_alt", image_map(r.images.images_no_alt)}}},
      {"external_links", texts(r.external_links)},
      {"internal_links", texts(r.internal_links)},
      {"nofollow_links", texts(r.nofollow_links)},
      {"unfriendly_urls", texts(r.unfriendly_urls)},
      {"links_dupes", texts(r.links_dupes)},
      {"all_images", texts(r.all_images)},
      {"all_multimedia", texts(r.all_multimedia)},
      {"all_docs", texts(r.all_docs)},
  };
  return out;
}

}  // namespace audit::host
