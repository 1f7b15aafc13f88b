// Scraper: holds one fetched page (the audited address, the parsed document,
// the page's plain text) and extracts its on-page facts with fixed queries
// (their XPath forms in page_queries.h, answered from a one-walk index);
// reads the outside services' replies into records.
// Thread rule: an object is used by one thread at a time; the urlparse cache
// is shared by all objects and threads.
//
// Failures: every operation catches, logs its error line and returns the
// value it holds, except the constructor, urlparse, set_root_url, and
// scrape_bolds / scrape_headers (they log, then rethrow).
// Each successful parse_text resets the per-page values (head tags to "None",
// lists, image maps, plaintext and main keywords to empty), so a reused
// object never reports an earlier page's value.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "common/export.h"
#include "common/log.h"
#include "common/url_split.h"
#include "common/value.h"
#include "request/request.h"
#include "scraper/link_metrics.h"
#include "scraper/page_index.h"
#include "scraper/page_model.h"
#include "scraper/page_queries.h"
#include "scraper/records.h"
#include "scraper/whois_client.h"

namespace audit {

// Seams for tests; empty members take the real ones.
struct ScraperEnv {
  RequestEnv request;
  LinkMetricsFactory link_metrics;  // default: MozClient
  WhoisFactory whois;               // default: TcpWhoisClient on WHOIS_SERVER
};

class AUDIT_EXPORT Scraper : public Logging {
 public:
  // Throws when the Request cannot be made (empty USERAGENTS) or the MOZ_*
  // settings cannot be read. Sends nothing. The Request, the link-metrics
  // and the whois clients obey `settings`; without them, those of the
  // configuration as it is now.
  Scraper();
  explicit Scraper(ScraperEnv env);
  Scraper(ScraperEnv env, const HttpSettings& settings);
  Scraper(const Scraper&) = delete;
  Scraper& operator=(const Scraper&) = delete;

  // Attributes in the order the workers know them (LOGGING comes first, from
  // Logging).
  std::string root_url;
  page::Doc html;         // no document until a parse_text succeeds
  std::string plaintext;  // bytes
  Request request;
  std::string access_id;
  std::string secret_key;
  std::unique_ptr<LinkMetricsClient> mozapi;
  int64_t mozapi_limit = 1000;
  std::string meta_title = "None";
  std::string meta_description = "None";
  std::string meta_keywords = "None";
  std::string meta_robots = "None";
  std::string meta_charset = "None";
  std::string google_verification = "None";
  std::string bing_verification = "None";
  std::string yandex_verification = "None";
  std::string canonical = "None";
  std::string author = "None";
  std::string publisher = "None";
  TextList links;
  TextList nofollow_links;
  TextList notitle_links;
  ImageMap images_alt;
  ImageMap images_no_alt;
  TextList external_links;
  TextList internal_links;
  MainKeywords top_keys_dict;
  TextList feeds;
  TextList whois;

  // The six-part split, memoised once for the class; failures reach the caller.
  UrlParts urlparse(std::string_view url) const;
  void set_root_url(const std::string& url);

  // plaintext <- the page text without markup; unchanged on failure. The
  // bytes parse_text was given are read as it read them (the same charset,
  // so the same words and hash); other bytes are read on their own, as
  // parse_text(text) would.
  void strip_tags(std::string_view text);
  // strip_tags(text), then the main keywords of plaintext; the earlier list
  // on failure.
  MainKeywords get_main_keywords(std::string_view text, int64_t max);
  // Parses the page body (bytes): 1, or none when it gives no document with
  // a root element. The bytes are read in the charset a browser would take:
  // a byte-order mark, else `transport_charset` (the reply's Content-Type
  // charset; none or an unknown name is passed over), else the page's own
  // meta declaration, else UTF-8; bytes that charset cannot read become
  // U+FFFD. scrape_charset still reports what the page itself declares.
  // Once `stop` is requested (it is checked every few kilobytes) the parse
  // ends and fails: a stopping worker does not wait for a large page.
  std::optional<int> parse_text(std::string_view text,
                                const std::optional<std::string>& transport_charset,
                                std::stop_token stop = {});
  // parse_text(text, none): the reply named no charset.
  std::optional<int> parse_text(std::string_view text);
  // The elements parse_text keeps in the tree (page_model.h). A crawl
  // worker's Scraper keeps only those the crawl reads; its other queries
  // then answer for that tree alone (its anchors' hrefs come with the tree,
  // for the page's links; the nofollow and notitle lists are empty).
  page::TreeElements tree_elements = page::TreeElements::kAll;
  // Why the last parse_text refused the page, naming the limit it passed
  // ("the parse refused the page: an element has more than 256
  // attributes"); empty when it parsed, or gave no document.
  std::string parse_refusal;
  // Drops the parsed page (its tree, index and resolved links) once nothing
  // will query it again; every stored value stays, and queries answer as
  // before any parse.
  void release_page();
  // With "all": the body's text nodes outside a, script and style; a trace
  // line per text longer than 2 characters goes to standard output.
  TextList scrape_texts(const std::string& tag);

  // Head tags: the stored value, a marker "None"/"Empty" (the charset uses
  // no "Empty").
  std::string scrape_charset();
  std::string scrape_title();
  std::string scrape_meta_description();
  std::string scrape_meta_keywords();
  std::string scrape_meta_robots();
  std::string scrape_google_verification();
  std::string check_breadcrumbs();  // "None", "RDF" or "Microdata"
  std::string scrape_yandex_verification();
  std::string scrape_bing_verification();
  std::string scrape_canonical();
  // The address the page's references (its canonical among them) resolve
  // against: root_url, or the page's <base href> resolved against it
  // (reference_base); root_url when the page cannot be read.
  std::string base_address();
  std::string scrape_author();
  std::string scrape_publisher();

  // Outside services: never fail; neutral record plus an error line.
  Connected googleplus_connection_check(const std::string& googleplus_url, const std::string& url,
                                        std::stop_token stop = {});

  TextList scrape_feeds();
  // The stored list (valid until the next parse or scrape of it).
  const TextList& scrape_links();
  const TextList& scrape_nofollow_links();
  const TextList& scrape_notitle_links();
  Images scrape_images();
  ClassifiedLinks classify_links();
  // scrape_links and classify_links in one step (both log lines) for a
  // caller that reads each list once: the page's addresses move into the
  // returned lists, none copied; `links` and the two stored lists are left
  // empty, and a later link list resolves the page anew.
  ClassifiedLinks take_page_links();
  Bolds scrape_bolds();      // throws after its error line
  Headers scrape_headers();  // throws after its error line
  Docs scrape_docs(const TextList& internal_links);
  Multimedia scrape_multimedia();

  Alexa scrape_alexa(std::string_view alexa);
  Facebook scrape_facebook(std::string_view facebook);
  Value scrape_plusone(std::string_view plusone);  // "" on failure
  Value scrape_twitter(std::string_view twitter);  // "" on failure

  Mozrank scrape_mozrank();
  TextList scrape_mozlinks();
  Whois scrape_whois();

 private:
  struct HeadTag;
  std::string scrape_head_tag(const HeadTag& tag);
  std::string scrape_first_href(std::string& stored, const page::PageQuery& query, const char* info,
                                const char* error);
  const TextList& scrape_link_list(TextList& list, const page::PageQuery& query, const char* info,
                                   const char* error);
  // Splits `links` into internal_links and external_links.
  void split_links();
  // Addresses holding an entry of the setting, from `internal` and from
  // external_links.
  void scrape_formats(const char* setting, const TextList& internal, TextList& found_internal,
                      TextList& found_external, const char* info, const char* error);
  void reset_page_values();
  // The entries of a heading or bold query: each element's texts joined.
  std::vector<std::string> element_texts(const page::PageQuery& query);
  // A record that `reader` fills field by field; what it read before a
  // failure stays, and the failure becomes the error line.
  template <typename Record>
  Record read_reply(std::string_view body, void (*reader)(std::string_view, Record&),
                    const char* info, const char* error);
  // log() for a variable that costs something to build.
  template <typename F>
  void log_info(const char* message, F&& variable) const {
    if (LOGGING == 1) log("info", message, variable());
  }

  WhoisFactory whois_factory_;
  // The index of `html`, rebuilt if `html` was replaced from outside.
  const page::Index& page_index();

  // The bytes parse_text made `parsed_doc_` from, known again by their
  // length and hash: a page's body is not kept twice to reuse its tree.
  struct BytesSeen {
    size_t size = 0;
    size_t hash = 0;
    friend bool operator==(const BytesSeen&, const BytesSeen&) = default;
  };
  static BytesSeen bytes_seen(std::string_view text);
  BytesSeen parsed_bytes_;
  const xmlDoc* parsed_doc_ = nullptr;  // to reuse it for strip_tags
  page::Index index_;
  uint64_t index_generation_ = 0;  // counts the indexes made

  // The page's anchors with an href and their addresses, resolved once per
  // page and root address for the three link lists.
  struct PageLinks {
    uint64_t generation = 0;  // of the index it was made from; 0: none
    std::string root_url;
    page::Nodes hrefs;  // the href attribute nodes, in document order (none
                        // from a crawl's tree)
    TextList resolved;
  };
  const PageLinks& page_links();
  PageLinks page_links_;
  // A crawl's tree's anchors' hrefs, in document order (parse_html).
  TextList crawl_hrefs_;
};

}  // namespace audit

// Module entry: one-time libxml2 set-up; safe to call more than once.
extern "C" AUDIT_EXPORT void initscraper();
