// The display labels of the six result dictionaries and of the crawl record:
// the contract between the workers that fill them, the hint generators that
// read them and the hosts and reports that show them. Each array lists its
// labels in the order in which the worker fills the dictionary.
#pragma once

#include <array>

namespace audit::label {

// Basic SEO
inline constexpr char kMetaTitle[] = "Meta title";
inline constexpr char kMetaDescription[] = "Meta description";
inline constexpr char kMetaKeywords[] = "Meta keywords";
inline constexpr char kMetaRobots[] = "Meta robots";
inline constexpr char kCanonical[] = "Canonical";
inline constexpr char kSitemap[] = "Sitemap";
inline constexpr char kFriendlyUrl[] = "Friendly url";
inline constexpr char kCanonicalMatch[] = "Canonical match";
inline constexpr char kWww301Redirect[] = "WWW 301 redirect";
inline constexpr char kDomainLevel[] = "Domain level";
inline constexpr char kUrlDepth[] = "Url depth";
inline constexpr char kBreadcrumbs[] = "Breadcrumbs";

// Analyse
inline constexpr char kTextHtmlRatio[] = "Text/HTML ratio";
inline constexpr char kWordsCount[] = "Words count";
inline constexpr char kCharactersCount[] = "Characters count";
inline constexpr char kBoldsCount[] = "Bolds count";
inline constexpr char kHeadersInNumbers[] = "Headers in numbers";
inline constexpr char kKeywordsInH1[] = "Keywords from title in H1";
inline constexpr char kKeywordsInH2[] = "Keywords from title in H2";
inline constexpr char kMainKeywordsInTitle[] = "Main keywords in title";
inline constexpr char kKeywordsInStrong[] = "Keywords from title in \"strong\"";
inline constexpr char kKeywordsInB[] = "Keywords from title in \"b\"";
inline constexpr char kNumbersInDomain[] = "Numbers in domain name";
inline constexpr char kReadability[] = "Readability (EN)";
inline constexpr char kUniqueTextHash[] = "Unique text hash";

// Links
inline constexpr char kAllLinks[] = "All links";
inline constexpr char kMaxRecommendedLinks[] = "Max recommended links";
inline constexpr char kDuplicates[] = "Duplicates";
inline constexpr char kNofollowLinks[] = "Nofollow links";
inline constexpr char kLinksWithoutTitle[] = "Links without title";
inline constexpr char kInternalLinks[] = "Internal links";
inline constexpr char kExternalLinks[] = "External links";
inline constexpr char kUnfriendlyUrls[] = "Potentially not friendly urls";
inline constexpr char kDomainLength[] = "Domain length";
inline constexpr char kUrlLength[] = "Url length";

// Stats
inline constexpr char kPagerank[] = "Pagerank";
inline constexpr char kAlexa[] = "Alexa";
inline constexpr char kAlexaCountry[] = "Alexa country";
inline constexpr char kAlexaCountryRank[] = "Alexa country rank";
inline constexpr char kFacebookShares[] = "Facebook share count";
inline constexpr char kFacebookLikes[] = "Facebook like count";
inline constexpr char kFacebookComments[] = "Facebook coment count";
inline constexpr char kPlusOne[] = "Google +1 count";
inline constexpr char kTwitter[] = "Twitter";
inline constexpr char kPublisher[] = "Publisher";
inline constexpr char kAuthor[] = "Author";
inline constexpr char kPublisherConnected[] = "Publisher connected to Google Plus";
inline constexpr char kAuthorConnected[] = "Author connected to Google Plus";
inline constexpr char kPublisherSites[] = "Publisher connected websites";
inline constexpr char kAuthorSites[] = "Author connected websites";

// Usability
inline constexpr char kRssFeeds[] = "RSS Feeds";
inline constexpr char kMultimediaInternal[] = "Multimedia internal";
inline constexpr char kMultimediaExternal[] = "Multimedia external";
inline constexpr char kGoogleVerification[] = "Google Verification Tag";
inline constexpr char kBingVerification[] = "Bing Verification Tag";
inline constexpr char kYandexVerification[] = "Yandex Verification Tag";
inline constexpr char kDocsInternal[] = "Docs internal";
inline constexpr char kDocsExternal[] = "Docs external";
inline constexpr char kFoundImages[] = "Found images";
inline constexpr char kFavicon[] = "Favicon";

// Tech
inline constexpr char kIp[] = "IP";
inline constexpr char kGeolocalization[] = "Geolocalization";
inline constexpr char kHistory[] = "History (redirects)";
inline constexpr char kEncoding[] = "Encoding";
inline constexpr char kDeclaredEncoding[] = "Declared encoding";
inline constexpr char kCookies[] = "Cookies";
inline constexpr char kAccessTime[] = "Access time in seconds";

inline constexpr std::array<const char*, 12> kBasicSeo = {
    kMetaTitle,   kMetaDescription, kMetaKeywords,   kMetaRobots,  kCanonical, kSitemap,
    kFriendlyUrl, kCanonicalMatch,  kWww301Redirect, kDomainLevel, kUrlDepth,  kBreadcrumbs};
inline constexpr std::array<const char*, 13> kAnalyse = {
    kTextHtmlRatio,   kWordsCount,   kCharactersCount,     kBoldsCount,       kHeadersInNumbers,
    kKeywordsInH1,    kKeywordsInH2, kMainKeywordsInTitle, kKeywordsInStrong, kKeywordsInB,
    kNumbersInDomain, kReadability,  kUniqueTextHash};
inline constexpr std::array<const char*, 10> kLinks = {
    kAllLinks,      kMaxRecommendedLinks, kDuplicates,     kNofollowLinks, kLinksWithoutTitle,
    kInternalLinks, kExternalLinks,       kUnfriendlyUrls, kDomainLength,  kUrlLength};
inline constexpr std::array<const char*, 15> kStats = {
    kPagerank,        kAlexa,          kAlexaCountry,     kAlexaCountryRank,
    kFacebookShares,  kFacebookLikes,  kFacebookComments, kPlusOne,
    kTwitter,         kPublisher,      kAuthor,           kPublisherConnected,
    kAuthorConnected, kPublisherSites, kAuthorSites};
inline constexpr std::array<const char*, 10> kUsability = {kRssFeeds,           kMultimediaInternal,
                                                           kMultimediaExternal, kGoogleVerification,
                                                           kBingVerification,   kYandexVerification,
                                                           kDocsInternal,       kDocsExternal,
                                                           kFoundImages,        kFavicon};
inline constexpr std::array<const char*, 7> kTech = {
    kIp, kGeolocalization, kHistory, kEncoding, kDeclaredEncoding, kCookies, kAccessTime};

// Crawl record: most labels are the audit's; these differ from the audit's
// in letter case or quotes, or are the crawl's own.
inline constexpr char kStatusCode[] = "Status code";
inline constexpr char kCrawlKeywordsInH1[] = "Keywords from title in h1";
inline constexpr char kCrawlKeywordsInH2[] = "Keywords from title in h2";
inline constexpr char kCrawlKeywordsInStrong[] = "Keywords from title in strong";

inline constexpr std::array<const char*, 19> kCrawlRecord = {
    kStatusCode,        kMetaTitle,         kMetaDescription,       kMetaKeywords,
    kCanonical,         kFriendlyUrl,       kCanonicalMatch,        kWww301Redirect,
    kInternalLinks,     kExternalLinks,     kBreadcrumbs,           kTextHtmlRatio,
    kCrawlKeywordsInH1, kCrawlKeywordsInH2, kCrawlKeywordsInStrong, kHeadersInNumbers,
    kUniqueTextHash,    kWordsCount,        kCharactersCount};

}  // namespace audit::label
