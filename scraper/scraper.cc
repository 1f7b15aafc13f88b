/*
 * Holds one parsed page and answers on-page queries from it, and reads outside services' replies
 * into records. parse_text turns the bytes into a libxml2 document plus a one-walk index and bumps
 * a generation counter. The head-tag, link, image, heading and text queries all read that index.
 * Links are resolved once per index generation and root_url into a cached PageLinks, which the
 * three link lists and take_page_links share. Nearly every method wraps its work in guarded, which
 * logs a failure and leaves the stored value. Callers set root_url and parse a page before
 * querying it.
 */
#include "scraper/scraper.h"

#include <cstdio>
#include <stdexcept>

#include "common/guard.h"
#include "common/text.h"
#include "config/config.h"
#include "scraper/cleaner.h"
#include "scraper/links.h"
#include "scraper/page_logic.h"
#include "scraper/service_replies.h"

namespace audit {

namespace {

// Text that nested headings or bold elements repeat in their enclosing
// element's entry, beyond the page's own text.
constexpr size_t kNestedTextRoom = 64 * 1024;

// What resolving a page's relative links may cost together: a few times the
// page.
constexpr size_t kLinkGrowthPerPageByte = 4;
// A fixed allowance added to the per-byte budget so small pages still get room. A 10,000-byte page
// gets 4 × 10,000 + 1,048,576 = 1,088,576 bytes for resolving its links.
constexpr size_t kLinkGrowthBase = 1024 * 1024;

// Selects non-blank text nodes under body, skipping any inside an anchor, script or style element.
constexpr char kTextsQuery[] =
    "/html/body//text()[normalize-space() and not(ancestor::a | ancestor::script | "
    "ancestor::style)]";

// A test factory receives only the id and secret; the default MozClient also takes the HTTP
// settings.
std::unique_ptr<LinkMetricsClient> make_link_metrics(const LinkMetricsFactory& factory,
                                                     const std::string& id,
                                                     const std::string& secret,
                                                     const HttpSettings& settings) {
  if (factory) return factory(id, secret);
  return std::make_unique<MozClient>(id, secret, settings);
}

WhoisFactory whois_or_default(WhoisFactory factory, const HttpSettings& settings) {
  if (factory) return factory;
  // The lambda captures the settings by value, so the factory stays usable after the constructor's
  // argument is gone.
  return [settings](const std::string& domain) {
    return std::make_unique<TcpWhoisClient>(domain, settings);
  };
}

// "" stored as "Empty"; the value otherwise.
std::string marked(std::string value) { return value.empty() ? "Empty" : value; }

// Takes the vector by value so the first string can be moved out rather than copied; an empty
// vector gives none.
std::optional<std::string> first_of(std::vector<std::string> values) {
  if (values.empty()) return std::nullopt;
  return std::move(values.front());
}

}  // namespace

// One head tag read from the first match's attribute. `guarded_missing`: a
// first match without the attribute stores nothing and still logs its info
// line; otherwise that is a failure.
struct Scraper::HeadTag {
  // A pointer to the Scraper member to fill, which lets one routine serve every head tag. The
  // query is held by reference, so it must outlive the HeadTag; the callers pass the static
  // page::queries objects.
  std::string Scraper::*stored;
  const page::PageQuery& query;
  const char* attribute;
  bool guarded_missing;
  const char* info;
  const char* error;
};

Scraper::Scraper() : Scraper(ScraperEnv{}) {}

// Reads the HTTP settings from the configuration as it is at construction.
Scraper::Scraper(ScraperEnv env) : Scraper(std::move(env), settings_from_config()) {}

// mozapi is built from access_id and secret_key, so it relies on those members being declared, and
// thus initialised, before it.
Scraper::Scraper(ScraperEnv env, const HttpSettings& settings)
    : request(std::move(env.request), settings),
      access_id(config::text("MOZ_ACCESS_ID")),
      secret_key(config::text("MOZ_SECRET_KEY")),
      mozapi(make_link_metrics(env.link_metrics, access_id, secret_key, settings)),
      whois_factory_(whois_or_default(std::move(env.whois), settings)) {
  // libxml2 must be initialised before any parse_text or strip_tags.
  page::ensure_xml_init();
}

UrlParts Scraper::urlparse(std::string_view url) const { return urlparse_cached("Scraper", url); }

void Scraper::set_root_url(const std::string& url) {
  // A new root_url makes page_links() resolve again, because its cache compares the stored root
  // address.
  root_url = url;
  log("info", "Scraper - Root url set", root_url);
}

void Scraper::strip_tags(std::string_view text) {
  guarded(*this, "Scraper  - Error during strip tags, ", [&] {
    // The page held in `html` came from the same bytes: its tree is the one a
    // fresh parse would give, so clean it instead of parsing again.
    const bool same_page =
        html != nullptr && html.get() == parsed_doc_ && bytes_seen(text) == parsed_bytes_;
    // The text nodes' bytes bound the text but for the blanks between
    // blocks: room for it at once, or nearly.
    plaintext = same_page ? page::clean_text(html.get(), page_index().text_bytes())
                          : page::strip_html(text);
    log("info", "Scraper - Strip tags", static_cast<int64_t>(plaintext.size()));
  });
}

MainKeywords Scraper::get_main_keywords(std::string_view text, int64_t max) {
  // strip_tags runs even when the keywords step follows a failure there. plaintext then still
  // holds its earlier text, so the keywords come from it.
  strip_tags(text);
  guarded(*this, "Scraper  - Error during get main keywords, ", [&] {
    top_keys_dict = main_keywords(plaintext, max);
    // The list of pairs is built only when LOGGING is 1.
    log_info("Scraper - Get main keywords", [&] {
      List pairs;
      for (const auto& [word, count] : top_keys_dict) pairs.push_back(List{word, count});
      return Value(std::move(pairs));
    });
  });
  return top_keys_dict;
}

constexpr std::string_view kEmptyPage = "<html></html>";

std::optional<int> Scraper::parse_text(std::string_view text) {
  return parse_text(text, std::nullopt);
}

std::optional<int> Scraper::parse_text(std::string_view text,
                                       const std::optional<std::string>& transport_charset,
                                       std::stop_token stop) {
  std::optional<int> answer;
  // Cleared up front so a refusal from an earlier page does not outlive a successful or otherwise
  // failed parse.
  parse_refusal.clear();
  guarded(*this, "Scraper  - Error during parse text, ", [&] {
    // An empty body is a page without text, not a failed parse.
    TextList hrefs;
    page::Doc doc;
    try {
      doc = page::parse_html(is_ascii_blank(text) ? kEmptyPage : text, transport_charset,
                             tree_elements, &hrefs, std::move(stop));
    } catch (const page::ParseRefused& refused) {
      parse_refusal = std::string("the parse refused the page: ") + refused.what();
      // Rethrown so guarded logs the error line and answer stays none; parse_refusal keeps the
      // reason.
      throw;
    }
    // A null document stays a failure: answer remains none and the previous page stays in place.
    if (doc == nullptr) throw std::runtime_error("the page text gives no document");
    // The index is built before anything is swapped, so a throw here leaves the previous page, its
    // index and its cached links untouched.
    page::Index index(doc.get());
    parsed_bytes_ = bytes_seen(text);
    // The earlier page is released last, once everything new is allocated:
    // glibc then reuses its freed nodes for the next allocations instead of
    // first coalescing them.
    html.swap(doc);
    crawl_hrefs_.swap(hrefs);
    index_ = std::move(index);
    // A new generation makes the cached page links stale, so page_links() resolves the new page's
    // anchors.
    ++index_generation_;
    // This marks html as this parse's own tree, so strip_tags and page_links may trust
    // parsed_bytes_ for it.
    parsed_doc_ = html.get();
    // Also drops the cached PageLinks, so no list from the earlier page survives.
    reset_page_values();
    // doc now holds the previous page after the swap; freeing it here is the "released last" step
    // described above.
    doc.reset();
    log("info", "Scraper - Parse text", "");
    answer = 1;
  });
  return answer;
}

Scraper::BytesSeen Scraper::bytes_seen(std::string_view text) {
  // Two bodies count as the same when both their length and their std::hash match.
  return {text.size(), std::hash<std::string_view>{}(text)};
}

void Scraper::release_page() {
  // Each piece pointing into the tree goes first, then the tree itself; stored strings such as
  // links and meta_title stay.
  page_links_ = PageLinks{};
  crawl_hrefs_ = {};
  index_ = page::Index();
  html.reset();
  parsed_doc_ = nullptr;
  parsed_bytes_ = BytesSeen{};
}

const page::Index& Scraper::page_index() {
  // html can be swapped in from outside. The index is rebuilt for whatever html holds now, and the
  // generation bump invalidates the cached links too.
  if (index_.doc() != html.get()) {
    index_ = page::Index(html.get());
    ++index_generation_;
  }
  return index_;
}

void Scraper::reset_page_values() {
  // These head-tag values return to "None", the value each query stores when nothing matches.
  // whois and the other lists are not touched here.
  for (std::string* tag : {&meta_title, &meta_description, &meta_keywords, &meta_robots,
                           &meta_charset, &google_verification, &bing_verification,
                           &yandex_verification, &canonical, &author, &publisher}) {
    *tag = "None";
  }
  plaintext.clear();
  links.clear();
  nofollow_links.clear();
  notitle_links.clear();
  images_alt.clear();
  images_no_alt.clear();
  external_links.clear();
  internal_links.clear();
  top_keys_dict.clear();
  feeds.clear();
  page_links_ = PageLinks{};
}

TextList Scraper::scrape_texts(const std::string& tag) {
  TextList texts;
  guarded(*this, "Scraper  - Error during scrape texts, ", [&] {
    // Only "all" selects anything; any other tag returns an empty list and prints nothing.
    if (tag == "all") texts = page::select_strings(html.get(), kTextsQuery);
    for (const std::string& text : texts) {
      const std::string trimmed = trim_form(text);
      // Texts of at most 2 characters after trimming print no line but stay in the returned list.
      if (char_length(trimmed) <= 2) continue;
      // The line holds the trimmed text and the untrimmed length, so "  Hello " prints "Hello 8".
      const std::string line = trimmed + " " + std::to_string(char_length(text)) + "\n";
      std::fwrite(line.data(), 1, line.size(), stdout);
    }
    log("info", "Scraper - Scrape scrape texts", "");
  });
  return texts;
}

std::string Scraper::scrape_head_tag(const HeadTag& tag) {
  // Failure leaves this member as it was, which is "None" right after a parse.
  std::string& stored = this->*tag.stored;
  guarded(*this, tag.error, [&] {
    const page::Nodes found = tag.query.select(page_index());
    // Cases: no match gives "None"; an attribute is trimmed, and an empty result becomes "Empty";
    // a missing attribute keeps the stored value when guarded_missing is set, and otherwise throws
    // so guarded logs the error line.
    if (found.empty()) {
      stored = "None";
    } else if (auto value = page::attribute(found.front(), tag.attribute)) {
      stored = marked(trim_form(*value));
    } else if (!tag.guarded_missing) {
      throw std::runtime_error(std::string("no attribute ") + tag.attribute);
    }
    log("info", tag.info, stored);
  });
  return stored;
}

std::string Scraper::scrape_meta_description() {
  return scrape_head_tag({&Scraper::meta_description, page::queries::kDescription, "content", true,
                          "Scraper - Scrape description",
                          "Scraper  - Error during scrape description, "});
}

std::string Scraper::scrape_meta_keywords() {
  return scrape_head_tag({&Scraper::meta_keywords, page::queries::kKeywords, "content", true,
                          "Scraper - Scrape keywords",
                          "Scraper  - Error during scrape keywords, "});
}

std::string Scraper::scrape_meta_robots() {
  return scrape_head_tag({&Scraper::meta_robots, page::queries::kRobots, "content", true,
                          "Scraper - Scrape robots", "Scraper  - Error during scrape robots, "});
}

std::string Scraper::scrape_google_verification() {
  // Description, keywords, robots and Google verification tolerate a match without content. Bing,
  // Yandex and canonical treat it as a failure.
  return scrape_head_tag({&Scraper::google_verification, page::queries::kGoogle, "content", true,
                          "Scraper - Scrape verification",
                          "Scraper  - Error during scrape verification, "});
}

std::string Scraper::scrape_bing_verification() {
  return scrape_head_tag({&Scraper::bing_verification, page::queries::kBing, "content", false,
                          "Scraper - Scrape bing verification",
                          "Scraper  - Error during scrape bing verification, "});
}

std::string Scraper::scrape_yandex_verification() {
  return scrape_head_tag({&Scraper::yandex_verification, page::queries::kYandex, "content", false,
                          "Scraper - Scrape yandex verification",
                          "Scraper  - Error during scrape yandex verification, "});
}

std::string Scraper::scrape_canonical() {
  return scrape_head_tag({&Scraper::canonical, page::queries::kCanonical, "href", false,
                          "Scraper - Scrape canonical",
                          "Scraper  - Error during scrape canonical, "});
}

std::string Scraper::base_address() {
  std::optional<std::string> base_href;
  guarded(*this, "Scraper  - Error during scrape base, ",
          [&] { base_href = first_of(page::run_strings(page::queries::kBase, page_index())); });
  return reference_base(root_url, base_href);
}

std::string Scraper::scrape_first_href(std::string& stored, const page::PageQuery& query,
                                       const char* info, const char* error) {
  guarded(*this, error, [&] {
    auto first = first_of(page::run_strings(query, page_index()));
    // The same outcomes as scrape_head_tag, but the query yields strings, so there is no
    // missing-attribute case.
    stored = first ? marked(trim_form(*first)) : "None";
    log("info", info, stored);
  });
  return stored;
}

std::string Scraper::scrape_publisher() {
  return scrape_first_href(publisher, page::queries::kPublisher, "Scraper - Scrape publisher",
                           "Scraper  - Error during scrape publisher, ");
}

std::string Scraper::scrape_author() {
  return scrape_first_href(author, page::queries::kAuthor, "Scraper - Scrape author",
                           "Scraper  - Error during scrape author, ");
}

std::string Scraper::scrape_title() {
  guarded(*this, "Scraper  - Error during scrape title, ", [&] {
    auto first = first_of(page::run_strings(page::queries::kTitleTexts, page_index()));
    // Untrimmed: a title of blanks alone keeps its blanks.
    meta_title = first ? marked(*first) : "None";
    log("info", "Scraper - Scrape title", meta_title);
  });
  return meta_title;
}

std::string Scraper::check_breadcrumbs() {
  std::string result = "None";
  guarded(*this, "Scraper  - Error during scrape breadcrumbs, ", [&] {
    // Both checks run, so a page with both kinds reports "Microdata".
    if (!page::queries::kRdfBreadcrumb.select(page_index()).empty()) result = "RDF";
    if (!page::queries::kMicrodataBreadcrumb.select(page_index()).empty()) result = "Microdata";
    log("info", "Scraper - Scrape breadcrumbs", result);
  });
  return result;
}

std::string Scraper::scrape_charset() {
  guarded(*this, "Scraper  - Error during scrape charset, ", [&] {
    std::optional<std::string> declared;
    // The first Content-Type meta only; one without content is a failure.
    const page::Nodes content_type = page::queries::kContentType.select(page_index());
    if (!content_type.empty()) {
      // required_attribute throws when the first Content-Type meta has no content, and guarded
      // then leaves meta_charset unchanged.
      declared = charset_parameter(page::required_attribute(content_type.front(), "content"));
    }
    // A Content-Type without a charset parameter falls through to the meta charset attribute. If
    // neither gives a value, meta_charset keeps its value ("None" after a parse), so "Empty" never
    // appears.
    if (!declared) {
      auto value = first_of(page::run_strings(page::queries::kMetaCharset, page_index()));
      if (value) declared = trim_form(*value);
    }
    if (declared) meta_charset = *declared;
    log("info", "Scraper - Scrape charset", meta_charset);
  });
  return meta_charset;
}

const Scraper::PageLinks& Scraper::page_links() {
  const page::Index& index = page_index();
  // A cache hit needs both the same index generation and the same root_url; a change to either
  // resolves again.
  if (page_links_.generation == index_generation_ && page_links_.root_url == root_url) {
    return page_links_;
  }
  PageLinks made;
  made.root_url = root_url;
  // A crawl's tree holds no anchors: their hrefs came with it.
  const bool crawl_tree = tree_elements == page::TreeElements::kCrawl;
  // A crawl's tree leaves hrefs empty; the addresses come from crawl_hrefs_ instead.
  if (!crawl_tree) made.hrefs = page::queries::kLinks.select(index);
  const std::string base =
      link_base(root_url, first_of(page::run_strings(page::queries::kBase, index)));
  // Resolving may cost a few times the page's size, not a long base address
  // for each of thousands of tiny links.
  const size_t page_bytes = parsed_doc_ == html.get() ? parsed_bytes_.size : index.text_bytes();
  LinkMaker make(base, kLinkGrowthPerPageByte * page_bytes + kLinkGrowthBase);
  // One href at a time: a page of a million links is not held twice.
  if (crawl_tree) {
    made.resolved.reserve(crawl_hrefs_.size());
    for (const std::string& href : crawl_hrefs_) made.resolved.push_back(make(href));
  } else {
    made.resolved.reserve(made.hrefs.size());
    for (const xmlNode* href : made.hrefs) made.resolved.push_back(make(page::node_string(href)));
  }
  // Stamped with the index's generation so the next call on the same page and root address reuses
  // it.
  made.generation = index_generation_;
  page_links_ = std::move(made);
  return page_links_;
}

const TextList& Scraper::scrape_link_list(TextList& list, const page::PageQuery& query,
                                          const char* info, const char* error) {
  // Cleared before guarded, so a failure leaves the list empty or holding only what was pushed
  // before the throw.
  list.clear();
  guarded(*this, error, [&] {
    const PageLinks& all = page_links();
    // This compares the query object's address, not its XPath; only the kLinks object itself takes
    // this shortcut.
    if (&query == &page::queries::kLinks) {
      // Every link, as resolved (also from a crawl's tree, which has none).
      list = all.resolved;
      log("info", info, static_cast<int64_t>(list.size()));
      return;
    }
    const page::Nodes chosen = query.select(page_index());
    list.reserve(chosen.size());
    // The chosen hrefs are some of the page's hrefs, in the same order.
    size_t at = 0;
    for (const xmlNode* href : chosen) {
      while (at < all.hrefs.size() && all.hrefs[at] != href) ++at;
      if (at == all.hrefs.size()) throw std::logic_error("a link outside the page's links");
      list.push_back(all.resolved[at]);
    }
    log("info", info, static_cast<int64_t>(list.size()));
  });
  return list;
}

const TextList& Scraper::scrape_links() {
  return scrape_link_list(links, page::queries::kLinks, "Scraper - Scrape links",
                          "Scraper  - Error during scrape links, ");
}

const TextList& Scraper::scrape_nofollow_links() {
  return scrape_link_list(nofollow_links, page::queries::kNofollowLinks,
                          "Scraper - Scrape nofollow links",
                          "Scraper  - Error during scrape nofollow links, ");
}

const TextList& Scraper::scrape_notitle_links() {
  return scrape_link_list(notitle_links, page::queries::kNotitleLinks,
                          "Scraper - Scrape notitle links",
                          "Scraper  - Error during scrape notitle links, ");
}

ClassifiedLinks Scraper::classify_links() {
  // This classifies whatever `links` holds, so scrape_links must run first; otherwise both lists
  // come back empty.
  split_links();
  return ClassifiedLinks{internal_links, external_links};
}

ClassifiedLinks Scraper::take_page_links() {
  links.clear();
  guarded(*this, "Scraper  - Error during scrape links, ", [&] {
    page_links();
    // This steals the cached addresses instead of copying them, which is why the cache is reset
    // just below.
    links = std::move(page_links_.resolved);
    log("info", "Scraper - Scrape links", static_cast<int64_t>(links.size()));
  });
  // The resolved list was taken: a later link list resolves the page anew.
  page_links_ = PageLinks{};
  external_links.clear();
  internal_links.clear();
  guarded(*this, "Scraper  - Error during classify links, ", [&] {
    const std::string site = site_host(root_url);
    // In place: the internal links close up at the front of the list, which
    // becomes the internal list.
    size_t kept = 0;
    for (std::string& link : links) {
      if (!is_internal_link(link, site)) {
        external_links.push_back(std::move(link));
      } else if (&links[kept++] != &link) {
        links[kept - 1] = std::move(link);
      }
    }
    links.resize(kept);
    internal_links = std::move(links);
    links.clear();
    log("info", "Scraper - Classify links", "");
  });
  // Both members are moved out and left empty, so a later scrape_multimedia, which reads
  // external_links, finds no external addresses.
  return ClassifiedLinks{std::move(internal_links), std::move(external_links)};
}

void Scraper::split_links() {
  external_links.clear();
  internal_links.clear();
  guarded(*this, "Scraper  - Error during classify links, ", [&] {
    const std::string site = site_host(root_url);
    // Copies, unlike take_page_links: `links` keeps every address.
    for (const std::string& link : links) {
      (is_internal_link(link, site) ? internal_links : external_links).push_back(link);
    }
    log("info", "Scraper - Classify links", "");
  });
}

TextList Scraper::scrape_feeds() {
  feeds.clear();
  guarded(*this, "Scraper  - Error during scrape feeds, ", [&] {
    for (const xmlNode* link : page::queries::kFeeds.select(page_index())) {
      // A feed link without an href throws, leaving feeds with only the entries pushed before it.
      feeds.push_back(trim_form(page::required_attribute(link, "href")));
    }
    log_info("Scraper - Scrape feeds", [&] { return Value(List(feeds.begin(), feeds.end())); });
  });
  return feeds;
}

Images Scraper::scrape_images() {
  // The maps are not cleared here; they grow across calls until parse_text resets them.
  guarded(*this, "Scraper  - Error during scrape images, ", [&] {
    for (const xmlNode* img : page::queries::kImages.select(page_index())) {
      const auto src = page::attribute(img, "src");
      if (!src) continue;
      // No alt attribute at all is the plainest image without alternative text.
      const auto alt = page::attribute(img, "alt");
      if (alt && !alt->empty()) {
        images_alt.set(*src, *alt);
      } else {
        // An empty alt counts the same as a missing one.
        images_no_alt.set(*src, "None");
      }
    }
    log("info", "Scraper - Scrape images", "");
  });
  return Images{images_alt, images_no_alt};
}

std::vector<std::string> Scraper::element_texts(const page::PageQuery& query) {
  const page::Index& index = page_index();
  // Room for every text of the page once, and some nesting beside.
  return page::joined_texts(query.select(index), index.text_bytes() + kNestedTextRoom);
}

Bolds Scraper::scrape_bolds() {
  // guarded_rethrow logs the error line and then lets the exception reach the caller, unlike the
  // other scrapes.
  return guarded_rethrow(*this, "Scraper  - Error during scrape bolds, ", [&] {
    Bolds bolds;
    bolds.strong_list = element_texts(page::queries::kStrongs);
    bolds.b_list = element_texts(page::queries::kBs);
    bolds.strong_count = static_cast<int64_t>(bolds.strong_list.size());
    bolds.b_count = static_cast<int64_t>(bolds.b_list.size());
    log("info", "Scraper - scrape bolds", "");
    return bolds;
  });
}

Headers Scraper::scrape_headers() {
  return guarded_rethrow(*this, "Scraper  - Error during scrape headers, ", [&] {
    Headers h;
    const struct {
      TextList Headers::*list;
      int64_t Headers::*count;
    } levels[] = {{&Headers::h1_list, &Headers::h1_count}, {&Headers::h2_list, &Headers::h2_count},
                  {&Headers::h3_list, &Headers::h3_count}, {&Headers::h4_list, &Headers::h4_count},
                  {&Headers::h5_list, &Headers::h5_count}, {&Headers::h6_list, &Headers::h6_count}};
    // Index i stands for heading level i + 1, so kHeadings must hold the h1 to h6 queries in that
    // order.
    for (int i = 0; i < 6; ++i) {
      h.*levels[i].list = element_texts(page::queries::kHeadings[i]);
      h.*levels[i].count = static_cast<int64_t>((h.*levels[i].list).size());
    }
    log("info", "Scraper - scrape headers", "");
    return h;
  });
}

void Scraper::scrape_formats(const char* setting, const TextList& internal,
                             TextList& found_internal, TextList& found_external, const char* info,
                             const char* error) {
  guarded(*this, error, [&] {
    // The format list is read from the configuration on each call, so a changed setting applies at
    // once.
    const TextList formats = config::text_list(setting);
    found_internal = match_formats(internal, formats);
    // External addresses always come from the member list, while internal ones come from the
    // argument.
    found_external = match_formats(external_links, formats);
    log("info", info, "");
  });
}

Docs Scraper::scrape_docs(const TextList& internal) {
  Docs docs;
  scrape_formats("DOCS_FORMATS", internal, docs.docs_internal, docs.docs_external,
                 "Scraper - scrape docs", "Scraper  - Error during scrape docs, ");
  return docs;
}

Multimedia Scraper::scrape_multimedia() {
  Multimedia media;
  // Reads the member internal_links, which classify_links fills.
  scrape_formats("MULTIMEDIA_FORMATS", internal_links, media.multimedia_internal,
                 media.multimedia_external, "Scraper - scrape multimedia",
                 "Scraper  - Error during scrape multimedia, ");
  return media;
}

template <typename Record>
Record Scraper::read_reply(std::string_view body, void (*reader)(std::string_view, Record&),
                           const char* info, const char* error) {
  Record record;
  guarded(*this, error, [&] {
    // The reader fills the record field by field, so a throw keeps the fields already set.
    reader(body, record);
    log("info", info, "");
  });
  return record;
}

Alexa Scraper::scrape_alexa(std::string_view alexa) {
  return read_reply<Alexa>(alexa, read_alexa, "Scraper - scrape alexa",
                           "Scraper  - Error during scrape alexa, ");
}

Facebook Scraper::scrape_facebook(std::string_view facebook) {
  return read_reply<Facebook>(facebook, read_facebook, "Scraper - scrape facebook",
                              "Scraper  - Error during scrape facebook, ");
}

Value Scraper::scrape_plusone(std::string_view plusone) {
  // The empty text, as a Facebook count that could not be read: a 0 would
  // read as a measured count.
  Value count = "";
  guarded(*this, "Scraper  - Error during scrape plusone, ", [&] {
    // read_plusone is given the info-line logging as a callback, so the line is written from
    // inside the reader.
    count = read_plusone(plusone, [&] { log("info", "Scraper - scrape plusone", ""); });
  });
  return count;
}

Value Scraper::scrape_twitter(std::string_view twitter) {
  Value count = "";
  guarded(*this, "Scraper  - Error during scrape twitter, ",
          [&] { count = read_twitter(twitter); });
  return count;
}

Connected Scraper::googleplus_connection_check(const std::string& googleplus_url,
                                               const std::string& url, std::stop_token stop) {
  Connected result;
  guarded(*this, "Scraper  - Error during G+ connection check, ", [&] {
    // Only the host part of the trimmed address is used to test whether the profile links back.
    const std::string host = urlparse(trim_unicode(url)).netloc;
    // An address profile_fetchable rejects, or a reply other than 200, sends nothing further and
    // leaves connected false with no sites.
    if (profile_fetchable(googleplus_url)) {
      const Reply reply = request.get_googleplus(googleplus_url, std::move(stop));
      if (reply.status_code() == 200) {
        result.all_sites = read_profile_links(reply.content());
        result.connected = links_back(result.all_sites, host);
      }
    }
    log("info", "Scraper - G+ connection check", result.connected);
  });
  return result;
}

Mozrank Scraper::scrape_mozrank() {
  Mozrank rank;
  const std::string address = moz_query_address(root_url);
  guarded(*this, "Scraper  - Error during scrape mozrank, ", [&] {
    const List result = mozapi->urlMetrics(
        {address}, LinkMetricsClient::domainAuthority | LinkMetricsClient::pageAuthority);
    // An empty result is turned into an exception so guarded writes the error line.
    if (result.empty()) throw std::out_of_range("no URL-metrics result");
    const Map& first = result.front().as_map();
    // at() throws on a missing key. domain_authority is set first, so a reply without "upa" keeps
    // it and leaves page_authority "".
    rank.domain_authority = first.at("pda");
    rank.page_authority = first.at("upa");
    log("info", "Scraper - scrape mozrank", "");
  });
  return rank;
}

TextList Scraper::scrape_mozlinks() {
  TextList found;
  const std::string address = moz_query_address(root_url);
  guarded(*this, "Scraper  - Error during scrape mozlinks, ", [&] {
    LinkMetricsClient::LinksOptions options;
    options.filters = {"external"};
    options.targetCols = LinkMetricsClient::freeCols;
    // The row limit comes from mozapi_limit, 1000 unless a caller changes it.
    options.Limit = mozapi_limit;
    for (const Value& row : mozapi->links(address, options)) {
      // Each row is inserted at the front, so the list ends up in reverse reply order: rows r1,
      // r2, r3 give [r3, r2, r1].
      found.insert(found.begin(), to_text(row.as_map().at("uu")));
    }
    log("info", "Scraper - scrape mozlinks", static_cast<int64_t>(found.size()));
  });
  return found;
}

Whois Scraper::scrape_whois() {
  Whois record;
  guarded(*this, "Scraper  - Error during scrape whois, ", [&] {
    const std::string domain = whois_domain(urlparse(root_url).netloc);
    const std::vector<std::string> result = whois_factory_(domain)->query();
    // Only the second element of the query result is split into lines; a result with fewer than
    // two elements stores an empty list.
    whois = result.size() > 1 ? whois_lines(result[1]) : TextList{};
    record = read_whois(whois);
    log("info", "Scraper - scrape whois", "");
  });
  return record;
}

}  // namespace audit

// Exported with C linkage as the module entry; it sets up both libxml2 and the HTTP layer before
// any Scraper is used.
extern "C" AUDIT_EXPORT void initscraper() {
  audit::page::ensure_xml_init();
  audit::http_global_init();
}
