#include "pageProbe/audit_pipeline.h"

#include <new>
#include <string_view>
#include <utility>

#include "common/labels.h"
#include "common/stop.h"
#include "common/text.h"
#include "common/url_split.h"
#include "config/config.h"
#include "request/addresses.h"
#include "scraper/links.h"
#include "scraper/pagerank.h"

namespace audit {

namespace {

// A service reply's body; a service that gave no reply (switched off or
// failed) reads as an empty body, which its reader turns into neutral values.
std::string body_of(const Reply& reply) { return reply.has_reply() ? reply.content() : ""; }

std::string join(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += separator;
    out += items[i];
  }
  return out;
}

std::vector<std::string> concat(std::vector<std::string> first,
                                const std::vector<std::string>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

template <typename List>
int64_t count(const List& list) {
  return static_cast<int64_t>(list.size());
}

// Run-local values handed from one step of the audit to a later one.
struct Working {
  double readability = 0;
  std::string md5_hash;
  // The Scraper's own list, not a copy: a page's resolved links can be its
  // largest lists.
  const TextList* links = nullptr;
  int64_t links_count = 0;
  int64_t domain_level = 0;
  int64_t url_depth = 0;
  std::string breadcrumbs;
};

// Returns the main keywords as (word, count) pairs.
MainKeywords gather_page_facts(AuditState& s, const AuditParams& p, Working& w) {
  s.meta_title = s.scraper->scrape_title();
  s.meta_description = s.scraper->scrape_meta_description();
  s.meta_keywords = s.scraper->scrape_meta_keywords();
  s.meta_robots = s.scraper->scrape_meta_robots();
  s.canonical = s.scraper->scrape_canonical();
  s.robots = s.request->get_robots(p.stop);
  // A robots request without any reply counts as unsuccessful: no sitemap.
  if (s.robots.has_reply() && s.robots.ok()) {
    s.sitemap = s.analyser->analyse_robots(s.robots.content());
  }
  // The icon address carries the page's host part; a password in it never
  // reaches the results or the report.
  s.favicon = mask_password(s.request->get_favicon(p.stop));
  s.friendly_url = s.analyser->friendly_url(p.url);
  s.canonical_match =
      s.analyser->check_canonical_match(p.url, s.canonical, s.scraper->base_address());
  if (p.guard_www_check) {
    try {
      s.www_301 = s.analyser->check_www_301(p.url, p.proxy, p.stop);
    } catch (const std::bad_alloc&) {
      throw;
    } catch (...) {
      // The batch audit goes on with www_301 left as the empty text.
    }
  } else {
    s.www_301 = s.analyser->check_www_301(p.url, p.proxy, p.stop);
  }
  throw_if_stopped(p.stop);
  s.html_as_text = s.request->get_text();
  MainKeywords pairs =
      s.scraper->get_main_keywords(s.html_as_text, config::integer("MAIN_KEYWORDS_NUMBER"));
  s.plaintext = s.scraper->plaintext;
  for (char& c : s.plaintext) {
    if (c == '\n') c = ' ';
  }
  throw_if_stopped(p.stop);
  w.readability = s.analyser->analyse_text_readability(s.plaintext);
  w.md5_hash = s.analyser->generate_md5_sum(s.plaintext);
  throw_if_stopped(p.stop);
  s.scraper->scrape_links();
  w.links = &s.scraper->links;
  w.links_count = count(*w.links);
  throw_if_stopped(p.stop);
  s.text_html_ratio = s.analyser->text_html_ratio(s.plaintext, s.html_as_text);
  s.max_advised_links = s.analyser->max_advised_links(s.plaintext);
  s.words_count = s.text_html_ratio.words_count;
  s.characters_count = s.text_html_ratio.text_content_len;
  throw_if_stopped(p.stop);
  s.bolds = s.scraper->scrape_bolds();
  s.bolds_count = s.bolds.strong_count + s.bolds.b_count;
  return pairs;
}

// Keyword, heading and address measures.
void take_measures(AuditState& s, const AuditParams& p, const MainKeywords& pairs, Working& w) {
  s.main_keywords = keyword_texts(pairs);
  std::vector<std::string> keyword_words;
  for (const auto& pair : pairs) keyword_words.push_back(pair.first);
  s.headers = s.scraper->scrape_headers();
  throw_if_stopped(p.stop);
  const Headers& h = s.headers;
  std::array<TextList, 6> levels = {trimmed_texts(h.h1_list), trimmed_texts(h.h2_list),
                                    trimmed_texts(h.h3_list), trimmed_texts(h.h4_list),
                                    trimmed_texts(h.h5_list), trimmed_texts(h.h6_list)};
  TextList strong_texts = trimmed_texts(s.bolds.strong_list);
  TextList b_texts = trimmed_texts(s.bolds.b_list);
  s.headers_dict = headers_dict_of(levels);
  s.headers_list = headers_list_of(s.headers_dict);
  s.headers_in_numbers = headers_in_numbers_of(heading_counts(h));
  throw_if_stopped(p.stop);
  s.h1s_with_title_keywords = s.analyser->check_title_headers_keywords(levels[0], s.meta_title);
  s.h2s_with_title_keywords = s.analyser->check_title_headers_keywords(levels[1], s.meta_title);
  s.main_keywords_in_title = s.analyser->check_title_main_keywords(keyword_words, s.meta_title);
  s.strong_title_bolds = s.analyser->check_title_bolds(strong_texts, s.meta_title);
  s.b_title_bolds = s.analyser->check_title_bolds(b_texts, s.meta_title);
  throw_if_stopped(p.stop);
  s.number_in_domain = s.analyser->number_in_domain(p.url);
  w.domain_level = s.analyser->domain_level(p.url);
  w.url_depth = s.analyser->url_depth(p.url);
  w.breadcrumbs = s.scraper->check_breadcrumbs();
}

ResultDict basicseo_items(const AuditState& s, const Working& w) {
  namespace l = label;
  ResultDict d;
  d.set(l::kMetaTitle, s.meta_title);
  d.set(l::kMetaDescription, s.meta_description);
  d.set(l::kMetaKeywords, s.meta_keywords);
  d.set(l::kMetaRobots, s.meta_robots);
  d.set(l::kCanonical, s.canonical);
  d.set(l::kSitemap, s.sitemap);
  d.set(l::kFriendlyUrl, s.friendly_url);
  d.set(l::kCanonicalMatch, s.canonical_match);
  d.set(l::kWww301Redirect, s.www_301);
  d.set(l::kDomainLevel, w.domain_level);
  d.set(l::kUrlDepth, w.url_depth);
  d.set(l::kBreadcrumbs, w.breadcrumbs);
  return d;
}

ResultDict analyse_items(const AuditState& s, const Working& w) {
  namespace l = label;
  ResultDict d;
  d.set(l::kTextHtmlRatio, s.text_html_ratio.text_html_ratio);
  d.set(l::kWordsCount, s.words_count);
  d.set(l::kCharactersCount, s.characters_count);
  d.set(l::kBoldsCount, s.bolds_count);
  d.set(l::kHeadersInNumbers, s.headers_in_numbers);
  d.set(l::kKeywordsInH1, count(s.h1s_with_title_keywords));
  d.set(l::kKeywordsInH2, count(s.h2s_with_title_keywords));
  d.set(l::kMainKeywordsInTitle, count(s.main_keywords_in_title));
  d.set(l::kKeywordsInStrong, count(s.strong_title_bolds));
  d.set(l::kKeywordsInB, count(s.b_title_bolds));
  d.set(l::kNumbersInDomain, s.number_in_domain);
  d.set(l::kReadability, w.readability);
  d.set(l::kUniqueTextHash, w.md5_hash);
  return d;
}

ResultDict links_items(AuditState& s, const AuditParams& p, const Working& w) {
  namespace l = label;
  s.links_dupes = s.analyser->find_duplicates(*w.links);
  throw_if_stopped(p.stop);
  s.nofollow_links = s.scraper->scrape_nofollow_links();
  int64_t notitle_count = count(s.scraper->scrape_notitle_links());
  throw_if_stopped(p.stop);
  ClassifiedLinks classified = s.scraper->classify_links();
  throw_if_stopped(p.stop);
  s.internal_links = std::move(classified.internal);
  s.external_links = std::move(classified.external);
  s.unfriendly_urls = s.analyser->unfriendly_urls(s.internal_links);
  Urlen urlen = s.analyser->url_length(p.url);
  s.domain_len = urlen.domain;
  s.url_len = urlen.url;
  ResultDict d;
  d.set(l::kAllLinks, w.links_count);
  d.set(l::kMaxRecommendedLinks, s.max_advised_links);
  d.set(l::kDuplicates, count(s.links_dupes));
  d.set(l::kNofollowLinks, count(s.nofollow_links));
  d.set(l::kLinksWithoutTitle, notitle_count);
  d.set(l::kInternalLinks, count(s.internal_links));
  d.set(l::kExternalLinks, count(s.external_links));
  d.set(l::kUnfriendlyUrls, count(s.unfriendly_urls));
  d.set(l::kDomainLength, s.domain_len);
  d.set(l::kUrlLength, s.url_len);
  return d;
}

ResultDict stats_items(AuditState& s, const AuditParams& p) {
  namespace l = label;
  std::string pagerank = to_text(GooglePageRank(p.proxy, s.http_settings).get_rank(p.url, p.stop));
  Alexa alexa = s.scraper->scrape_alexa(body_of(s.request->get_alexa(p.stop)));
  // All three are fetched before any of them is read.
  Reply facebook_reply = s.request->get_facebook(p.stop);
  Reply plusone_reply = s.request->get_plusone(p.stop);
  Reply twitter_reply = s.request->get_twitter(p.stop);
  Facebook facebook = s.scraper->scrape_facebook(body_of(facebook_reply));
  Value plusone = s.scraper->scrape_plusone(body_of(plusone_reply));
  Value twitter = s.scraper->scrape_twitter(body_of(twitter_reply));
  std::string publisher = s.scraper->scrape_publisher();
  std::string author = s.scraper->scrape_author();
  Connected publisher_check = s.scraper->googleplus_connection_check(publisher, p.url, p.stop);
  Connected author_check = s.scraper->googleplus_connection_check(author, p.url, p.stop);
  ResultDict d;
  d.set(l::kPagerank, pagerank);
  d.set(l::kAlexa, alexa.popularity);
  d.set(l::kAlexaCountry, alexa.country);
  d.set(l::kAlexaCountryRank, alexa.country_rank);
  d.set(l::kFacebookShares, facebook.share_count);
  d.set(l::kFacebookLikes, facebook.like_count);
  d.set(l::kFacebookComments, facebook.comment_count);
  d.set(l::kPlusOne, plusone);
  d.set(l::kTwitter, twitter);
  d.set(l::kPublisher, publisher);
  d.set(l::kAuthor, author);
  d.set(l::kPublisherConnected, publisher_check.connected);
  d.set(l::kAuthorConnected, author_check.connected);
  d.set(l::kPublisherSites, join(publisher_check.all_sites, ", "));
  d.set(l::kAuthorSites, join(author_check.all_sites, ", "));
  return d;
}

ResultDict usability_items(AuditState& s, const AuditParams& p) {
  namespace l = label;
  TextList feeds = s.scraper->scrape_feeds();
  std::string google = s.scraper->scrape_google_verification();
  std::string bing = s.scraper->scrape_bing_verification();
  std::string yandex = s.scraper->scrape_yandex_verification();
  throw_if_stopped(p.stop);
  s.docs = s.scraper->scrape_docs(s.internal_links);
  throw_if_stopped(p.stop);
  s.all_docs = concat(s.docs.docs_external, s.docs.docs_internal);
  s.multimedia = s.scraper->scrape_multimedia();
  s.all_multimedia = concat(s.multimedia.multimedia_external, s.multimedia.multimedia_internal);
  throw_if_stopped(p.stop);
  s.images = s.scraper->scrape_images();
  s.all_images = {};
  for (const auto& entry : s.images.images_alt) s.all_images.push_back(entry.first);
  for (const auto& entry : s.images.images_no_alt) s.all_images.push_back(entry.first);
  ResultDict d;
  d.set(l::kRssFeeds, count(feeds));
  d.set(l::kMultimediaInternal, count(s.multimedia.multimedia_internal));
  d.set(l::kMultimediaExternal, count(s.multimedia.multimedia_external));
  d.set(l::kGoogleVerification, google);
  d.set(l::kBingVerification, bing);
  d.set(l::kYandexVerification, yandex);
  d.set(l::kDocsInternal, count(s.docs.docs_internal));
  d.set(l::kDocsExternal, count(s.docs.docs_external));
  d.set(l::kFoundImages, count(s.images.images_alt) + count(s.images.images_no_alt));
  d.set(l::kFavicon, s.favicon);
  return d;
}

// The reply's headers with the passwords of user information masked: a
// Location or Link the site sends may carry one, and the report shows them.
HeaderMap passwords_masked(const HeaderMap& headers) {
  HeaderMap out;
  for (const auto& field : headers.fields()) {
    for (const std::string& value : field.values) out.add(field.name, mask_password(value));
  }
  return out;
}

ResultDict tech_items(AuditState& s, const AuditParams& p) {
  namespace l = label;
  s.ip = s.request->get_ip();
  s.geolocalization = s.request->get_geolocalization(p.stop);
  s.encoding = s.request->get_encoding();
  if (p.ask_history) s.history = s.request->get_history();
  s.cookies = s.request->get_cookies();
  s.meta_charset = s.scraper->scrape_charset();
  s.response_headers = passwords_masked(s.request->headers);
  Value cookies("None");
  if (!(s.cookies == Value("None"))) cookies = s.cookies;
  ResultDict d;
  d.set(l::kIp, s.ip);
  d.set(l::kGeolocalization, s.geolocalization);
  d.set(l::kHistory, count(s.history));
  d.set(l::kEncoding, s.encoding);
  d.set(l::kDeclaredEncoding, s.meta_charset);
  d.set(l::kCookies, std::move(cookies));
  d.set(l::kAccessTime, s.crawl_time);
  return d;
}

}  // namespace

std::optional<std::string> non_html_type(const Reply& reply) {
  // Of a repeated Content-Type the last counts, as in a browser.
  const std::vector<std::string> types = reply.headers().values("Content-Type");
  if (types.empty() || media_type(types.back()).empty()) return std::nullopt;
  if (is_html_type(types.back())) return std::nullopt;
  return media_type(types.back());
}

bool is_redirect_status(int64_t status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::optional<std::string> not_a_page(const Reply& reply, std::string_view url) {
  if (auto type = non_html_type(reply)) return "the reply is " + *type + ", not HTML";
  if (!is_ascii_blank(reply.content())) return std::nullopt;
  // A crawled page's or a batch entry's line names the target of a 301 or
  // 302 only, as it always has; the other redirects keep the plain reason.
  const int64_t status = reply.status_code();
  if (url.empty() || (status != 301 && status != 302)) {
    return std::string("the reply has an empty body");
  }
  const std::string why =
      "the reply is a redirect (" + std::to_string(reply.status_code()) + ") with an empty body";
  const std::string* location = reply.headers().find("Location");
  return why + ", " +
         mask_password(redirect_clause(redirect_target(url, location ? *location : "")));
}

std::string parse_error_reason(const Reply& reply, std::string_view url, std::string_view refusal) {
  if (std::optional<std::string> why = not_a_page(reply, url)) return *std::move(why);
  return refusal.empty() ? std::string("the body holds no HTML element") : std::string(refusal);
}

std::optional<int> load_page(AuditState& state, const AuditParams& params) {
  std::string html_as_text = state.request->get_text();
  state.request->get_headers();
  state.scraper->set_root_url(params.url);
  // Read as a browser would: the reply's charset comes before the page's own.
  const Reply& reply = state.request->response;
  std::optional<std::string> charset;
  if (reply.has_reply()) charset = reply.encoding();
  return state.scraper->parse_text(html_as_text, charset, params.stop);
}

HintLists audit_page(AuditState& s, const AuditParams& p, AuditHooks& hooks) {
  Working w;
  MainKeywords pairs = gather_page_facts(s, p, w);
  // Each dictionary is built whole, then stored, then announced; a stop is
  // checked between the steps (and inside the long ones).
  hooks.status(kStatusTexts[2]);
  take_measures(s, p, pairs, w);
  s.items_basicseo = basicseo_items(s, w);
  hooks.section_done(Section::kBasicSeo, s);
  hooks.status(kStatusTexts[3]);
  s.items_analyse = analyse_items(s, w);
  hooks.section_done(Section::kAnalyse, s);
  throw_if_stopped(p.stop);
  hooks.status(kStatusTexts[4]);
  s.items_links = links_items(s, p, w);
  hooks.section_done(Section::kLinks, s);
  throw_if_stopped(p.stop);
  hooks.status(kStatusTexts[5]);
  s.items_stats = stats_items(s, p);
  hooks.section_done(Section::kStats, s);
  throw_if_stopped(p.stop);
  hooks.status(kStatusTexts[6]);
  s.items_usability = usability_items(s, p);
  hooks.section_done(Section::kUsability, s);
  throw_if_stopped(p.stop);
  hooks.status(kStatusTexts[7]);
  s.items_tech = tech_items(s, p);
  // Nothing queries the page after Tech: its tree (tens of bytes per element)
  // need not outlive the audit while the lists go out.
  s.scraper->release_page();
  hooks.section_done(Section::kTech, s);
  throw_if_stopped(p.stop);

  HintLists hints;
  hints.basicseo = s.analyser->gen_basicseo_hints(s.items_basicseo);
  hints.analyse = s.analyser->gen_analyse_hints(s.items_analyse);
  hints.links = s.analyser->gen_links_hints(s.items_links);
  hints.stats = s.analyser->gen_stats_hints(s.items_stats);
  hints.usability = s.analyser->gen_usability_hints(s.items_usability);
  hints.tech = s.analyser->gen_tech_hints(s.items_tech);
  throw_if_stopped(p.stop);
  return hints;
}

std::vector<std::string> keyword_texts(const MainKeywords& pairs) {
  std::vector<std::string> texts;
  for (const auto& [word, n] : pairs) texts.push_back(word + ":" + std::to_string(n));
  return texts;
}

std::vector<std::string> trimmed_texts(const TextList& texts) {
  std::vector<std::string> out;
  out.reserve(texts.size());
  for (const auto& text : texts) out.push_back(trim_form(text));
  return out;
}

OrderedMap<std::string> headers_dict_of(std::span<const TextList> levels) {
  OrderedMap<std::string> dict;
  for (size_t i = 0; i < levels.size(); ++i) {
    dict.set(std::string("H").append(std::to_string(i + 1)).append(":"), join(levels[i], "\n"));
  }
  return dict;
}

std::vector<std::string> headers_list_of(const OrderedMap<std::string>& dict) {
  std::vector<std::string> list;
  list.reserve(dict.size());
  for (const auto& [key, value] : dict) list.push_back(key + "\n" + value);
  return list;
}

std::string headers_in_numbers_of(std::span<const int64_t> counts) {
  std::string out;
  for (size_t i = 0; i < counts.size(); ++i) {
    out.append("H").append(std::to_string(i + 1)).append(":");
    out.append(std::to_string(counts[i])).append(" ");
  }
  return out;
}

std::array<int64_t, 6> heading_counts(const Headers& h) {
  return {h.h1_count, h.h2_count, h.h3_count, h.h4_count, h.h5_count, h.h6_count};
}

}  // namespace audit
