#include "scraper/service_replies.h"

#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "common/text.h"
#include "scraper/json_value.h"
#include "scraper/page_model.h"

namespace audit {

namespace {

const nlohmann::ordered_json& member(const nlohmann::ordered_json& j, const char* key) {
  if (!j.is_object()) throw std::runtime_error(std::string("not an object at ") + key);
  auto it = j.find(key);
  if (it == j.end()) throw std::runtime_error(std::string("missing key ") + key);
  return *it;
}

Value json_path(std::string_view body, std::initializer_list<const char*> path,
                const std::function<void()>& parsed = {}) {
  // parse() throws nlohmann::json::parse_error, a std::exception.
  const nlohmann::ordered_json doc = nlohmann::ordered_json::parse(body.begin(), body.end());
  if (parsed) parsed();
  const nlohmann::ordered_json* at = &doc;
  for (const char* key : path) at = &member(*at, key);
  if (at->is_structured()) throw std::runtime_error("the count is not a single value");
  return json_to_value(*at);
}

}  // namespace

Value json_to_value(const nlohmann::ordered_json& j) {
  switch (j.type()) {
    case nlohmann::ordered_json::value_t::object: {
      Map map;
      for (auto it = j.begin(); it != j.end(); ++it) map.set(it.key(), json_to_value(it.value()));
      return Value(std::move(map));
    }
    case nlohmann::ordered_json::value_t::array: {
      List list;
      for (const auto& item : j) list.push_back(json_to_value(item));
      return Value(std::move(list));
    }
    case nlohmann::ordered_json::value_t::number_integer:
      return Value(j.get<int64_t>());
    case nlohmann::ordered_json::value_t::number_unsigned: {
      const uint64_t u = j.get<uint64_t>();
      if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        return Value(static_cast<double>(u));
      }
      return Value(static_cast<int64_t>(u));
    }
    case nlohmann::ordered_json::value_t::number_float:
      return Value(j.get<double>());
    case nlohmann::ordered_json::value_t::string:
      return Value(j.get<std::string>());
    case nlohmann::ordered_json::value_t::boolean:
      return Value(j.get<bool>());
    default:
      return Value();
  }
}

void read_alexa(std::string_view body, Alexa& out) {
  page::Doc doc = page::parse_xml(body);
  auto popularity = page::select(doc.get(), "//SD/POPULARITY");
  if (!popularity.empty()) {
    if (auto text = page::attribute(popularity.front(), "TEXT")) out.popularity = trim_form(*text);
  }
  auto country = page::select(doc.get(), "//SD/COUNTRY");
  if (!country.empty()) {
    if (auto code = page::attribute(country.front(), "CODE")) out.country = trim_form(*code);
    if (auto rank = page::attribute(country.front(), "RANK")) out.country_rank = trim_form(*rank);
  }
}

void read_facebook(std::string_view body, Facebook& out) {
  page::Doc doc = page::parse_xml(body);
  const TextList texts = page::select_strings(doc.get(), "//text()");
  // A reply without any text node reads nothing and is no failure; texts of
  // white space alone count towards the failure below.
  if (texts.empty()) return;
  TextList kept;
  for (const std::string& text : texts) {
    std::string trimmed = trim_form(text);
    if (!trimmed.empty()) kept.push_back(std::move(trimmed));
  }
  std::string* fields[] = {&out.share_count, &out.like_count, &out.comment_count};
  for (size_t i = 0; i < 3; ++i) {
    if (kept.size() <= i + 2) throw std::out_of_range("too few texts in the reply");
    *fields[i] = kept[i + 2];
  }
}

Value read_plusone(std::string_view body, const std::function<void()>& parsed) {
  return json_path(body, {"result", "metadata", "globalCounts", "count"}, parsed);
}

Value read_twitter(std::string_view body) { return json_path(body, {"count"}); }

TextList read_profile_links(std::string_view body) {
  page::Doc doc = page::parse_html(body);
  if (doc == nullptr) throw std::runtime_error("the profile page gives no document");
  return page::select_strings(
      doc.get(),
      "//a[contains(concat(' ',normalize-space(translate(@rel,'ABCDEFGHIJKLMNOPQRSTUVWXYZ',"
      "'abcdefghijklmnopqrstuvwxyz')),' '),' contributor-to ') and "
      "contains(concat(' ',normalize-space(translate(@rel,'ABCDEFGHIJKLMNOPQRSTUVWXYZ',"
      "'abcdefghijklmnopqrstuvwxyz')),' '),' nofollow ')]/@href");
}

bool links_back(const TextList& targets, std::string_view host) {
  if (host.empty()) return false;
  for (const std::string& target : targets) {
    if (target.find(host) != std::string::npos) return true;
  }
  return false;
}

}  // namespace audit
