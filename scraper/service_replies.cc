/*
 * Reads outside services' replies into audit records or single values. XML replies are parsed and
 * queried by XPath. JSON replies are parsed whole and walked key by key, through member, to one
 * scalar by json_path, which both JSON readers share. read_profile_links gathers a page's hrefs,
 * and links_back then searches them for a host.
 */
#include "scraper/service_replies.h"

#include <stdexcept>

#include "common/text.h"
#include "scraper/json_value.h"
#include "scraper/page_model.h"

namespace audit {

namespace {

// The message names the key being sought, not the value holding it: {"result":[1]} fails as "not
// an object at metadata".
const Value& member(const Value& v, const char* key) {
  if (!v.is_map()) throw std::runtime_error(std::string("not an object at ") + key);
  const Value* found = v.as_map().find(key);
  if (found == nullptr) throw std::runtime_error(std::string("missing key ") + key);
  return *found;
}

Value json_path(std::string_view body, std::initializer_list<const char*> path,
                const std::function<void()>& parsed = {}) {
  const Value doc = parse_json(body);
  // Runs only once parse_json has returned, so a body that is not JSON never reaches the hook.
  if (parsed) parsed();
  const Value* at = &doc;
  for (const char* key : path) at = &member(*at, key);
  // A list or object at the end of the path, as in {"count":[1]}, fails rather than being
  // returned.
  if (at->is_list() || at->is_map()) throw std::runtime_error("the count is not a single value");
  return *at;
}

}  // namespace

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
    // With four kept texts, the share and like counts are assigned before this throws, and the
    // comment count stays as it was.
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
  // translate lowercases rel and normalize-space collapses its white space. The padding spaces
  // then make each contains() match a whole token, so 'contributor-to-nofollow' matches neither
  // token.
  return page::select_strings(
      doc.get(),
      "//a[contains(concat(' ',normalize-space(translate(@rel,'ABCDEFGHIJKLMNOPQRSTUVWXYZ',"
      "'abcdefghijklmnopqrstuvwxyz')),' '),' contributor-to ') and "
      "contains(concat(' ',normalize-space(translate(@rel,'ABCDEFGHIJKLMNOPQRSTUVWXYZ',"
      "'abcdefghijklmnopqrstuvwxyz')),' '),' nofollow ')]/@href");
}

bool links_back(const TextList& targets, std::string_view host) {
  // Finding an empty string succeeds at 0, so without this check an empty host would match any
  // target.
  if (host.empty()) return false;
  for (const std::string& target : targets) {
    if (target.find(host) != std::string::npos) return true;
  }
  return false;
}

}  // namespace audit
