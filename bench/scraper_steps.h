// What the single-page audit calls on a parsed page, in its order; shared by
// the wall-clock benchmark and the instruction-count driver.
#pragma once

#include <libxml/HTMLparser.h>

#include <string>

#include "scraper/scraper.h"

namespace audit::bench {

// htmlReadMemory alone, with the scraper's options; 1 when it gives a document.
inline size_t bare_parse(const std::string& page) {
  xmlDoc* doc = htmlReadMemory(page.data(), static_cast<int>(page.size()), nullptr, nullptr,
                               HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR |
                                   HTML_PARSE_NOWARNING | HTML_PARSE_COMPACT | XML_PARSE_HUGE);
  const size_t found = doc != nullptr ? 1 : 0;
  xmlFreeDoc(doc);
  return found;
}

inline size_t scrape_parsed(Scraper& scraper, const std::string& page) {
  size_t found = 0;
  scraper.scrape_title();
  scraper.scrape_meta_description();
  scraper.scrape_meta_keywords();
  scraper.scrape_meta_robots();
  scraper.scrape_canonical();
  scraper.check_breadcrumbs();
  scraper.scrape_publisher();
  scraper.scrape_author();
  scraper.scrape_google_verification();
  scraper.scrape_bing_verification();
  scraper.scrape_yandex_verification();
  scraper.scrape_charset();
  found += scraper.get_main_keywords(page, 10).size();
  found += scraper.scrape_links().size();
  found += scraper.scrape_bolds().strong_list.size();
  found += scraper.scrape_headers().h1_list.size();
  found += scraper.scrape_nofollow_links().size();
  found += scraper.scrape_notitle_links().size();
  const ClassifiedLinks split = scraper.classify_links();
  found += scraper.scrape_feeds().size();
  found += scraper.scrape_docs(split.internal).docs_internal.size();
  found += scraper.scrape_multimedia().multimedia_internal.size();
  found += scraper.scrape_images().images_alt.size();
  return found;
}

}  // namespace audit::bench
