/*
 * Renders one AuditRecord two ways. text_for_event maps a Recorder signal name to the block of
 * text it prints and reads only the parts of the record that signal filled. record_to_json builds
 * the whole record as one ordered JSON object. kSectionTitles, the signal table and r.sections are
 * indexed by the Section's integer value. Text output goes through escape_controls, while JSON
 * leaves escaping to the writer.
 */
#include "host/output.h"

#include "common/text.h"
#include "host/render.h"
#include "pageProbe/report_assembly.h"

namespace audit::host {

namespace {

using Json = nlohmann::ordered_json;

const char* const kSectionTitles[] = {"Basic SEO", "Analyse",   "Links",
                                      "Stats",     "Usability", "Tech"};

std::string section_text(Section s, const ResultDict& items) {
  // Each item is indented two spaces with its value passed through to_text and escape_controls, as
  // in "  Title: Home".
  std::string out = std::string(kSectionTitles[static_cast<int>(s)]) + "\n";
  for (const auto& [label, value] : items) {
    out += "  " + label + ": " + escape_controls(to_text(value)) + "\n";
  }
  return out;
}

std::string list_text(const std::string& title, const std::vector<std::string>& items) {
  // The title carries the item count, "  Hints (3)", and each item follows indented four spaces.
  std::string out = "  " + title + " (" + std::to_string(items.size()) + ")\n";
  for (const auto& item : items) out += "    " + escape_controls(item) + "\n";
  return out;
}

std::vector<std::string> keys_of(const ImageMap& map) {
  std::vector<std::string> keys;
  // Only the image sources are kept; the alt texts are dropped.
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

}  // namespace

std::string text_for_event(const AuditRecord& r, const std::string& signal) {
  const std::string status_prefix = "updatestatusbarSignal:";
  // A status signal carries its text after the colon: "updatestatusbarSignal:Fetching" prints
  // "[Fetching]".
  if (starts_with(signal, status_prefix)) {
    return "[" + escape_controls(signal.substr(status_prefix.size())) + "]\n";
  }
  // In the same order as kSectionTitles, indexed by Section.
  static const char* const kSectionSignals[] = {"ubasicseoSignal",  "uanalyseSignal",
                                                "ulinksSignal",     "ustatsSignal",
                                                "uusabilitySignal", "utechSignal"};
  for (Section s : kSections) {
    if (signal == kSectionSignals[static_cast<int>(s)]) {
      // The entry is dereferenced unchecked, so a section's signal must come only after that
      // section is recorded.
      std::string out = section_text(s, *r.sections[static_cast<int>(s)]);
      if (s == Section::kTech)
        out += list_text("Response headers", response_header_lines(r.response_headers));
      return out;
    }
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
  // Any other signal prints nothing.
  return "";
}

Json record_to_json(const std::string& url, const AuditRecord& r) {
  Json out = Json::object();
  out["url"] = url;
  out["outcome"] = r.outcome();
  out["statuses"] = texts(r.statuses);
  Json sections = Json::object();
  Json hints = Json::object();
  for (Section s : kSections) {
    const auto& items = r.sections[static_cast<int>(s)];
    // A missing section becomes an empty object, and missing hints an empty array, so every
    // section key is always present.
    sections[section_name(s)] = items ? to_json(Value(*items)) : Json::object();
    hints[section_name(s)] = r.hints ? texts(r.hints->of(s)) : Json::array();
  }
  out["sections"] = sections;
  out["response_headers"] = to_json(r.response_headers.to_value());
  out["hints"] = hints;
  // Keys follow the record's field names; the bold counts are numbers, and images map each source
  // to its alt text.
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
