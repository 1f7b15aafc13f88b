// The working state of one page audit: the service objects, the fetch and
// every fact, measure, list and result dictionary the audit leaves behind.
// The single-page worker and the batch worker hold one each and reset it
// before every address. Used by one thread at a time.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analyser/analyser.h"
#include "common/export.h"
#include "common/value.h"
#include "request/request.h"
#include "scraper/records.h"
#include "scraper/scraper.h"

namespace audit {

enum class Section { kBasicSeo, kAnalyse, kLinks, kStats, kUsability, kTech };
inline constexpr std::array<Section, 6> kSections = {Section::kBasicSeo,  Section::kAnalyse,
                                                     Section::kLinks,     Section::kStats,
                                                     Section::kUsability, Section::kTech};
// "basicseo", "analyse", "links", "stats", "usability", "tech".
AUDIT_EXPORT const char* section_name(Section section);

struct AUDIT_EXPORT HintLists {
  std::vector<std::string> basicseo, analyse, links, stats, usability, tech;
  const std::vector<std::string>& of(Section section) const;
};

struct AUDIT_EXPORT AuditState {
  // Makes the service objects (Analyser, Request, Scraper, in this order);
  // a failing constructor's error reaches the caller. Every request of
  // theirs, and the page-rank lookup, obey `settings` for the state's whole
  // life; without them, those of the configuration as it is now.
  AuditState();
  explicit AuditState(HttpSettings settings);
  AuditState(AuditState&&) = default;
  AuditState& operator=(AuditState&&) = default;

  // Every attribute back to its start value, new service objects made on the
  // calling thread (Analyser, Request, Scraper, in this order); containers
  // are replaced, never emptied in place, and `headers_dict` and
  // `http_settings` are kept. A
  // failing constructor's error reaches the caller with the state unchanged.
  void reset();

  // The result dictionary of a section.
  const ResultDict& items_of(Section section) const;

  // The limits and name pins the services and lookups obey.
  HttpSettings http_settings;
  std::unique_ptr<Analyser> analyser;
  std::unique_ptr<Request> request;
  std::unique_ptr<Scraper> scraper;

  // The page reply: no reply (the placeholder) at first, none after a
  // failed fetch.
  std::optional<Reply> req = Reply();
  double crawl_start = 0;  // wall clock, seconds
  double crawl_end = 0;
  double crawl_time = 0;  // the fetch's duration, 3 decimals

  ResultDict items_basicseo, items_analyse, items_links, items_stats, items_usability, items_tech;

  // Page facts.
  std::string meta_title, meta_description, meta_keywords, meta_robots, canonical;
  Reply robots;
  std::string sitemap;  // "" unless the robots reply succeeded
  std::string favicon;
  bool friendly_url = false;
  bool canonical_match = false;
  Value www_301 = Value("");  // the twin's status code
  std::string html_as_text;
  std::string plaintext;
  Ratio text_html_ratio;
  Value max_advised_links = Value(0.0);
  int64_t words_count = 0;
  int64_t characters_count = 0;
  Bolds bolds;
  int64_t bolds_count = 0;

  // Keyword, heading and address measures.
  std::vector<std::string> main_keywords;  // "word:count"
  Headers headers;
  OrderedMap<std::string> headers_dict;  // "H1:".."H6:" -> texts joined by "\n"; not reset
  std::vector<std::string> headers_list;
  std::string headers_in_numbers;
  std::vector<std::string> h1s_with_title_keywords, h2s_with_title_keywords, main_keywords_in_title,
      strong_title_bolds, b_title_bolds;
  int64_t number_in_domain = 0;

  // Links.
  std::vector<std::string> external_links, internal_links, nofollow_links, unfriendly_urls,
      links_dupes;
  int64_t domain_len = 0;
  int64_t url_len = 0;

  // Stats, usability and tech.
  Images images;
  Docs docs;
  Multimedia multimedia;
  std::vector<std::string> all_images, all_docs, all_multimedia;
  std::string ip, geolocalization, meta_charset;
  Value encoding = Value("");
  Value cookies = Value("");
  std::vector<Reply> history;  // never filled by the single-page audit
  HeaderMap response_headers;

 private:
  struct NoServices {};
  AuditState(NoServices, HttpSettings settings) : http_settings(std::move(settings)) {}
  void make_services();
};

}  // namespace audit
