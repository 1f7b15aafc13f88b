// Hints of the Basic SEO, Analyse and Links sections. The sentences are the
// product's advice texts, kept word for word (spelling and trailing blanks
// included) because users and saved reports already carry them.
#include <string>

#include "analyser/hint_rules.h"
#include "common/labels.h"

namespace audit::analyser {

// All twelve values are looked up before the first check, so a missing label makes items.at throw
// and collect_hints returns only a failure, with no sentences. The checks then run in a fixed
// order and push in that order, which is the numbering the tests' sentence tables follow. A value
// that length or number cannot read stops the run at its check, keeping the sentences pushed
// before it.
HintList basicseo_hints(const ResultDict& items, const HintSites& sites) {
  return collect_hints([&](std::vector<std::string>& hints) {
    const Value& title = items.at(label::kMetaTitle);
    const Value& description = items.at(label::kMetaDescription);
    const Value& keywords = items.at(label::kMetaKeywords);
    const Value& robots = items.at(label::kMetaRobots);
    const Value& canonical = items.at(label::kCanonical);
    const Value& sitemap = items.at(label::kSitemap);
    const Value& friendly = items.at(label::kFriendlyUrl);
    const Value& canonical_match = items.at(label::kCanonicalMatch);
    const Value& www_redirect = items.at(label::kWww301Redirect);
    const Value& domain_level = items.at(label::kDomainLevel);
    const Value& url_depth = items.at(label::kUrlDepth);
    const Value& breadcrumbs = items.at(label::kBreadcrumbs);
    // The prefix shared by this section's help links; each sentence appends its own answer number
    // and query.
    const std::string help = "https://" + sites.help_host + "/webmasters/answer/";

    // length counts code points, so a title of ten two-byte letters passes. The accepted range is
    // 10 to 69, so 70 fires. A title that is not a text throws KindError here, and the section
    // yields no sentences.
    if (length(title) < 10 || length(title) > 69) {
      hints.push_back(
          "Title length should be between 10 and 70 characters. Make sure it is unique and "
          "contains your most important keywords.");
    }
    // The accepted range is 70 to 159 code points: 69 and 160 fire, 70 and 159 do not.
    if (length(description) < 70 || length(description) > 159) {
      hints.push_back(
          "Your meta description should contain between 70 and 160 characters (spaces "
          "included). Make sure it is unique and contains your most important keywords.");
    }
    // The markers "None" and "Empty" are texts too, so this fires for them.
    if (length(keywords) > 0) {
      hints.push_back(
          "Google doesn't use the keywords meta tag in search ranking so there is no profit in "
          "using it for this searchengine. If you are using this meta tag, make sure that it "
          "doesn't contain spam keywords.");
    }
    // Not exclusive with the check above: 71 code points fire both sentences, 70 only the first.
    if (length(keywords) > 70) {
      hints.push_back("You have to long keyword meta tag, too much keywords can look like spam.");
    }
    // Only the exact text "None" fires; "Empty" and any other text do not.
    if (is_text(robots, "None")) {
      hints.push_back(
          "Meta robots tag not detected, it's good to inform robot which site are allowed to "
          "index or follow. See this link for more details " +
          help + "79812?hl=en" + " .");
    }
    if (is_text(canonical, "None")) {
      hints.push_back("Canonical tag not detected. You should use it to avoid duplicate content.");
    }
    // A canonical of "Empty" counts as present, so only this check fires for it; with "None" the
    // check above fires instead. canonical_match must be the boolean false, and any other value is
    // passed over.
    if (!is_text(canonical, "None") && is_false(canonical_match)) {
      hints.push_back(
          "Site has canonical tag but it's not the same as target url. You should correct this. ");
    }
    // The empty text is not the marker, so an empty sitemap reading gives no sentence.
    if (is_text(sitemap, "None")) {
      hints.push_back(
          "Url to sitemap in robots.txt not detected. You should inform robot of the location of "
          "sitemap by adding Sitemap: http://www." +
          sites.example_domain + "/path-to-sitemap" + " in robots.txt file.");
    }
    if (is_false(friendly)) hints.push_back("Target url is not searchengine friendly.");
    // number throws KindError for a text or a boolean; level 2 passes and 3 fires.
    if (number(domain_level) > 2) {
      hints.push_back(
          "Domain level is 2 or more. This almost always means by itself that site is low "
          "quality. Don't use such domains it's not good practice. Use short, max 2 level deep "
          "domain with good or without history.");
    }
    // Depth 3 passes and 4 fires. This check and the breadcrumbs check below are independent, so
    // depth 4 without breadcrumbs gives both sentences.
    if (number(url_depth) > 3) {
      hints.push_back(
          "Probably url depth exceeds 3. It's equally SEO and usability factor. Try to keep most "
          "interesting content on first three levels of website. Too many levels in the "
          "structure constitutes that it will be harder to find it by users and bots. ");
    }
    // Breadcrumbs are asked for at any depth above 0: depth 1 to 3 without them fires only this
    // sentence, and depth 0 fires nothing.
    if (number(url_depth) > 0 && is_text(breadcrumbs, "None")) {
      hints.push_back(
          "Breadcrumbs not found. Breadcrumbs are important as SEO, usability and click-trough "
          "factor. Read about breadcrumbs proper structure here " +
          help + "185417?hl=en" + " ");
    }
    // Any other status, 0 after a failed check and the empty text all count.
    if (!(www_redirect == Value(301))) {
      hints.push_back(
          "There is no proper 301 redirect from www or without www version of target url. If "
          "you have adress like http://www." +
          sites.example_domain + " you should have redirect 301 from http://" +
          sites.example_domain + " and vice versa.");
    }
  });
}

// Eleven lookups come first, as in the other generators. The headers text is parsed lazily by
// piece, so a headers value that is not a text fails only when check 4 runs, after checks 1 to 3
// have pushed their sentences.
HintList analyse_hints(const ResultDict& items) {
  return collect_hints([&](std::vector<std::string>& hints) {
    const Value& ratio = items.at(label::kTextHtmlRatio);
    const Value& words = items.at(label::kWordsCount);
    const Value& bolds = items.at(label::kBoldsCount);
    const Value& headers = items.at(label::kHeadersInNumbers);
    const Value& in_h1 = items.at(label::kKeywordsInH1);
    const Value& in_h2 = items.at(label::kKeywordsInH2);
    const Value& main_in_title = items.at(label::kMainKeywordsInTitle);
    const Value& in_b = items.at(label::kKeywordsInB);
    const Value& in_strong = items.at(label::kKeywordsInStrong);
    const Value& digits = items.at(label::kNumbersInDomain);
    const Value& readability = items.at(label::kReadability);

    // "H1:n H2:n ... " cut at single blanks; only the first two pieces count.
    auto piece = [&](size_t index) {
      // as_text throws KindError for a headers value that is not a text; it is read again on each
      // call.
      const std::string& text = headers.as_text();
      size_t start = 0;
      for (size_t i = 0; i < index; ++i) {
        // Each pass moves start past one more blank: for "H1:1 H2:2 ..." and index 1, start ends
        // at 5, the "H" of "H2:2". A text with fewer blanks than index throws out_of_range, which
        // collect_hints records as the failure.
        start = text.find(' ', start);
        if (start == std::string::npos)
          throw std::out_of_range("Headers in numbers: too few pieces");
        ++start;
      }
      // The piece runs to the next blank. With none left, npos minus start still exceeds the rest,
      // so substr takes the text to its end; "H1:0" alone gives "H1:0" for index 0.
      return std::string_view(text).substr(start, text.find(' ', start) - start);
    };

    if (number(ratio) < 15) {
      hints.push_back(
          "TEXT/HTML ratio is too low. Add some text to achieve ratio minimum 15 but 25 and above "
          "is recommended. Poor ratio can indicate website of low quality.");
    }
    if (number(words) < 300) hints.push_back("Words count is low. Add more content.");
    // is_zero matches only a numeric 0, so a bold count given as the text "0" gives no sentence
    // and the later checks still run.
    if (is_zero(bolds)) {
      hints.push_back(
          "You have no bolds. Use bolds to make your main keywords more visible, but try also to "
          "not overdose. Number of bolds depends of text count and we not advise more bolds than "
          "2-3 on every 1000 characters of text.");
    }
    // Only the first piece is tested: "H1:10" gives no sentence, while "H1:0" fires.
    if (contains(piece(0), "H1:0")) {
      hints.push_back("Make sure that you are using most important tags on your site : H1");
    }
    if (contains(piece(1), "H2:0")) {
      hints.push_back("Make sure that you are using most important tags on your site : H2");
    }
    if (is_zero(in_h1)) {
      hints.push_back("Keyword consistency: there are no keywords from meta title tag in H1");
    }
    if (is_zero(in_h2)) {
      hints.push_back("Keyword consistency: there are no keywords from meta title tag in H2");
    }
    if (is_zero(in_b)) {
      hints.push_back(
          "Keyword consistency: there are no keywords from meta title tag in \"b\" bolds");
    }
    if (is_zero(in_strong)) {
      hints.push_back(
          "Keyword consistency: there are no keywords from meta title tag in \"strong\" bolds");
    }
    if (is_zero(main_in_title)) {
      hints.push_back(
          "Keyword consistency: there are no main keywords (most common) in meta title tag");
    }
    if (number(digits) > 0) {
      hints.push_back(
          "Domain name contains number. Numbers in domain name can indicate website of low "
          "quality.");
    }
    // Nested thresholds: 4 digits fire only the sentence above, and 5 fire both.
    if (number(digits) > 4) {
      hints.push_back("Domain name contains more than 4 numbers. It's very suspicious.");
    }
    // The legend of the readability scale accompanies every score above 0.
    if (number(readability) > 0) {
      hints.push_back(
          "Readability scores: 0.9-1.0 - easily understandable by 11-year olds, 0.6-0.7 - easily "
          "understandable by 13 to 15-year olds, 0.3-0.5 - best understood by university "
          "graduates");
    }
  });
}

// Nine lookups, then ten checks pushed in order. Every check hands at least one of its values to
// number, so a text or a boolean stops the run at the first check that reads it through number.
HintList links_hints(const ResultDict& items, const HintSites& sites) {
  return collect_hints([&](std::vector<std::string>& hints) {
    const Value& all = items.at(label::kAllLinks);
    const Value& max_advised = items.at(label::kMaxRecommendedLinks);
    const Value& duplicates = items.at(label::kDuplicates);
    const Value& nofollow = items.at(label::kNofollowLinks);
    const Value& without_title = items.at(label::kLinksWithoutTitle);
    const Value& external = items.at(label::kExternalLinks);
    const Value& unfriendly = items.at(label::kUnfriendlyUrls);
    const Value& domain_length = items.at(label::kDomainLength);
    const Value& url_length = items.at(label::kUrlLength);
    const std::string help = "https://" + sites.help_host + "/webmasters/answer/";

    // Compares an integer count with a real limit as numbers: 9 links against 8.0 fires and 8 does
    // not, while an advised limit of 0 fires for any page with links.
    if (number(max_advised) < number(all)) {
      hints.push_back(
          "Hey, you have relatively lot of links on a page! We recommend not more than one link "
          "for every 125 characters of raw text. Maybe not all of these links are needed. Too "
          "many links can do harm to juice flow. Poor links to text ratio can indicate website "
          "of low quality.");
    }
    if (number(all) > 100) {
      hints.push_back(
          "You have more than 100 links on site. This is not anymore a strict rule to have less "
          "than 100 links but above this number you should think do you and your users really "
          "need this links. More links is more diffuse pagerank flow.");
    }
    if (number(duplicates) > 0) {
      hints.push_back(
          "You have duplicated links on site. If this duplicates aren't needed, remove them.");
    }
    // The page's nofollow count as a whole, not that of the external links.
    if (number(external) > 0 && is_zero(nofollow)) {
      hints.push_back(
          "You have external links and none of them is nofollow. Maybe you should add nofollow "
          "to them. If you aren't sure check google guidelines about this topic " +
          help + "96569?hl=en" + " .");
    }
    if (number(external) > 10) {
      hints.push_back(
          "You have more than 10 external links. Maybe you should remove some of them ?");
    }
    if (number(unfriendly) > 0) {
      hints.push_back(
          "Some of the links on site are \"Not friendly\". You should fix this or add nofollow to "
          "them. Visit this link for more details " +
          help + "76329?hl=en" + " .");
    }
    if (number(without_title) > 0) hints.push_back("Title attribute is missing in some of links.");
    // Independent of the external count: 50 nofollow links pass, 51 fire.
    if (number(nofollow) > 50) {
      hints.push_back(
          "You have more than 50 nofollow links. Too much nofollow links can couse harm to "
          "Pagerank flow. Check if You need all this links.");
    }
    // Both length thresholds are strict: a domain of 25 and a url of 90 pass, while 26 and 91
    // fire.
    if (number(domain_length) > 25) {
      hints.push_back(
          "You have long domain name. Short domain is more user-friendly. Too long domain name "
          "often indicates website of low quality.");
    }
    if (number(url_length) > 90) {
      hints.push_back(
          "Url is too long to be user-friendly. Natural url length in most of websites is up to "
          "90 characters. Too much characters can indicate website of low quality.");
    }
  });
}

}  // namespace audit::analyser
