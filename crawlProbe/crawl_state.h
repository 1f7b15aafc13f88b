// The working state of a crawl worker: its three service objects, kept for
// the worker's whole life, the fetch of the page in hand and the page's
// measures, which the per-page reset puts back before every page.
// Used by one thread at a time (the worker's, once it runs).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "analyser/analyser.h"
#include "common/export.h"
#include "common/value.h"
#include "crawlProbe/page_budget.h"
#include "request/request.h"
#include "scraper/records.h"
#include "scraper/scraper.h"
#include "scraper/tree_arena.h"

namespace audit {

struct AUDIT_EXPORT CrawlState {
  // Makes the Analyser, the Request and the Scraper, in this order; a
  // failing constructor's error reaches the caller. Their requests obey
  // `settings`; without them, those of the configuration as it is now.
  CrawlState();
  explicit CrawlState(const HttpSettings& settings);

  // The per-page reset: every measure back to its "not measured" value (one
  // blank for the texts, 0 for the counts), containers replaced by new empty
  // ones, `data` an empty record. The services, `req`, the fetch times,
  // `delay` and `items_basicseo` stay.
  void reset();

  // First: it goes last, after the Scraper and anything else that could
  // hold a page's tree.
  page::TreeArena tree_arena;
  std::unique_ptr<Analyser> analyser;
  std::unique_ptr<Request> request;
  std::unique_ptr<Scraper> scraper;

  // The page reply: no reply (the placeholder) at first, none after a
  // failed fetch.
  std::optional<Reply> req = Reply();
  int64_t status_code = 0;
  std::optional<double> crawl_start, crawl_end;  // wall clock, seconds
  std::optional<double> crawl_time;              // the fetch's duration, 3 decimals

  // Per-page measures: "" after construction, " " after a reset (not
  // measured); the kind once measured is the record's.
  Value meta_title = Value(""), meta_description = Value(""), meta_keywords = Value(""),
        canonical = Value(""), friendly_url = Value(""), canonical_match = Value(""),
        www_301 = Value(""), external_count = Value(""), internal_count = Value(""),
        breadcrumbs = Value(""), html_ratio = Value(""), headers_in_numbers = Value(""),
        md5_hash = Value("");
  std::string plaintext;  // bytes, line feeds made blanks
  int64_t words_count = 0;
  int64_t characters_count = 0;
  // The page's links are not kept: each goes once into the reported
  // internal list or the external count (a page of a million links held
  // them twice per worker until its next page).
  TextList headers_list, h1s_with_title_keywords, h2s_with_title_keywords, strong_title_bolds;
  std::optional<Headers> headers;        // none until the headers step ran
  OrderedMap<std::string> headers_dict;  // "H1:".."H3:" -> texts joined by "\n"
  std::optional<Bolds> bolds;            // none until the strong check ran
  std::optional<ResultDict> data;        // the crawl record; none until the first reset

  // The page's share of the crawl's parse budget while its tree lives;
  // not a measure, so the reset leaves it alone.
  PageBudget::Share page_share;
  // The page's tree, on the worker's stack from before the parse: the
  // page's tree is cut from tree_arena while it lives, and its end runs
  // end_page_tree however the page's report ends (by a throw too).
  class AUDIT_EXPORT PageTree {
   public:
    explicit PageTree(CrawlState& state);
    ~PageTree();
    PageTree(const PageTree&) = delete;
    PageTree& operator=(const PageTree&) = delete;

   private:
    CrawlState& state_;
    page::TreeArena::Scope scope_;
  };
  page::TreeArena::Scope* tree_scope = nullptr;  // the live PageTree's
  // Drops the page's tree, then ends its arena scope, and gives back its
  // share but `keep_share` bytes (what the page still holds until it is
  // reported); once a page, whichever comes first of the measures and
  // PageTree.
  void end_page_tree(size_t keep_share = 0);

  int64_t delay = 0;          // read by nothing in the crawl
  ResultDict items_basicseo;  // read by nothing in the crawl
};

}  // namespace audit
