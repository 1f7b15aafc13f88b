#include "crawlProbe/crawl_state.h"

namespace audit {

CrawlState::CrawlState() : CrawlState(settings_from_config()) {}

CrawlState::CrawlState(const HttpSettings& settings)
    : analyser(std::make_unique<Analyser>(settings)),
      request(std::make_unique<Request>(RequestEnv{}, settings)),
      scraper(std::make_unique<Scraper>(ScraperEnv{}, settings)) {
  // The measures read a few kinds of element and the text: a tree of those
  // alone is about a third smaller and quicker to make.
  scraper->tree_elements = page::TreeElements::kCrawl;
}

CrawlState::PageTree::PageTree(CrawlState& state) : state_(state), scope_(state.tree_arena) {
  state.tree_scope = &scope_;
}

// The measures end the tree early and keep part of the share for the
// page's links; once the page is reported (or ends any other way) the rest
// goes back, so the worker's next page never waits on its own share.
CrawlState::PageTree::~PageTree() { state_.end_page_tree(); }

void CrawlState::end_page_tree(size_t keep_share) {
  scraper->release_page();
  if (tree_scope != nullptr) tree_scope->end();
  tree_scope = nullptr;
  page_share.shrink_to(keep_share);
  if (keep_share == 0) page_share.reset();
}

void CrawlState::reset() {
  const Value blank(" ");
  data = ResultDict{};
  meta_title = meta_description = meta_keywords = canonical = friendly_url = canonical_match =
      www_301 = external_count = internal_count = breadcrumbs = html_ratio = blank;
  headers.reset();
  headers_list = {};
  headers_dict = {};
  headers_in_numbers = blank;
  h1s_with_title_keywords = {};
  h2s_with_title_keywords = {};
  strong_title_bolds = {};
  plaintext.assign(1, ' ');  // not the literal: g++ 12 warns falsely (-Wrestrict)
  md5_hash = blank;
  words_count = 0;
  characters_count = 0;
  bolds.reset();
  status_code = 0;
}

}  // namespace audit
