// Analyser: measures and checks the values a worker has fetched or scraped
// (addresses, texts, keyword lists) and turns each section's result dictionary
// into hint sentences. It keeps no results; its state is the logging switch
// and the twin checks' connection. Thread rule: an object is used by one
// thread; the address split cache behind urlparse is shared by all objects
// and threads.
// Every operation but urlparse, refine_title and check_canonical_match
// catches its failures, writes "Analyser  - Error during <action>, " and
// returns the value named with it; three let the failure through after that
// line (text_html_ratio, generate_md5_sum, analyse_text_readability).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "analyser/measures.h"
#include "common/export.h"
#include "common/log.h"
#include "common/url_split.h"
#include "common/value.h"
#include "request/http_client.h"

namespace audit {

class AUDIT_EXPORT Analyser : public Logging {
 public:
  // The www twin check's request obeys `settings`; without them, those of
  // the configuration as it is now.
  Analyser();
  explicit Analyser(HttpSettings settings);
  ~Analyser();
  // Each object keeps its own connection: a copy would share it across
  // threads.
  Analyser(const Analyser&) = delete;
  Analyser& operator=(const Analyser&) = delete;

  // The six address parts, memoised for the whole process. Throws for an
  // address the splitter rejects.
  UrlParts urlparse(std::string_view url) const;
  // Lower-cased by form, ". ! , : ; < = > ?" made blanks. No handler.
  std::string refine_title(std::string_view title) const;

  // Flesch reading ease / 100 in [0, 1]; 0.0 for a text without words.
  double analyse_text_readability(std::string_view plaintext) const;
  // 32 lower-case hex digits of the MD5 digest.
  std::string generate_md5_sum(std::string_view plaintext) const;
  // The last "Sitemap" field line (any case; comments declare nothing), or
  // "None".
  std::string analyse_robots(std::string_view robots) const;

  // False when an entry of BAD_URL_CHARS (read per call) occurs in `url`;
  // true after a failure unless an entry had matched.
  bool friendly_url(std::string_view url) const;
  // Lengths in characters; after a failure the lengths reached, 0 for others.
  Urlen url_length(std::string_view url) const;
  int64_t domain_level(std::string_view url) const;      // 0 after a failure
  int64_t url_depth(std::string_view url) const;         // 0 after a failure
  int64_t number_in_domain(std::string_view url) const;  // 0 after a failure
  // Entries whose friendly_url is false, in order, repeats kept; [] after a
  // failure.
  std::vector<std::string> unfriendly_urls(const std::vector<std::string>& urls) const;
  // "link:count" per repeated link, in first-occurrence order; [] after a
  // failure.
  std::vector<std::string> find_duplicates(const std::vector<std::string>& links) const;
  // Sizes of the plain text against the markup; empty markup gives ratio 0.
  Ratio text_html_ratio(std::string_view text_content, std::string_view html_content) const;
  // A real (L / 125 rounded down); the integer 0 after a failure.
  Value max_advised_links(std::string_view text_content) const;

  // Distinct title words found among the compared texts; [] after a failure.
  std::vector<std::string> check_title_headers_keywords(const std::vector<std::string>& hs,
                                                        std::string_view title) const;
  std::vector<std::string> check_title_main_keywords(const std::vector<std::string>& main_keywords,
                                                     std::string_view title) const;
  std::vector<std::string> check_title_bolds(const std::vector<std::string>& bolds,
                                             std::string_view title) const;

  // canonical_matches (measures.h): a relative canonical resolved against
  // `base`, the address the page's references resolve against (`url` when
  // empty), then text equality but for the root. No handler.
  bool check_canonical_match(std::string_view url, std::string_view canonical,
                             std::string_view base = {}) const;
  // Status code of the www or non-www twin (always http, without user
  // information), fetched once with a private Request through `proxy`,
  // without following redirects or keeping the body, on a connection this
  // object's earlier twin checks may have opened; 0 when it cannot be
  // fetched, and 0 without any request when the host is an IP literal.
  // Once `stop` is requested the request ends and the answer is 0.
  int64_t check_www_301(std::string_view url,
                        const std::optional<std::string>& proxy = std::nullopt,
                        std::stop_token stop = {}) const;
  // Closes the twin checks' kept connection. A worker calls it before its
  // run ends, so that nothing of the run is left for the thread's exit.
  void release_connections();

  // Hint lists; after a failure the sentences of the checks that ran before.
  std::vector<std::string> gen_basicseo_hints(const ResultDict& items_basicseo) const;
  std::vector<std::string> gen_analyse_hints(const ResultDict& items_analyse) const;
  std::vector<std::string> gen_links_hints(const ResultDict& items_links) const;
  std::vector<std::string> gen_stats_hints(const ResultDict& items_stats) const;
  std::vector<std::string> gen_usability_hints(const ResultDict& items_usability) const;
  std::vector<std::string> gen_tech_hints(const ResultDict& items_tech) const;

 private:
  // Made by the first twin check: a crawl worker's checks, one per page,
  // reuse its connection instead of opening one each.
  mutable std::shared_ptr<HttpClient> twin_client_;
  HttpSettings settings_;
};

}  // namespace audit

// Module entry: one-time set-up of the library; safe to call more than once.
extern "C" AUDIT_EXPORT void initanalyser();
