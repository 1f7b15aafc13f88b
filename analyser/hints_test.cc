/*
 * Checks every hint generator against tables of cases. Each section has a neutral dictionary, and
 * each case lays its changes over a copy of it. expect_cases turns the case's check numbers into
 * sentences from that section's table and requires the generator's list to equal them exactly, in
 * order, with no failure. The sentence tables fix the product's wording, with the hosts of kSites
 * filled in wherever a sentence names an address. The last test feeds dictionaries that make one
 * check throw, and requires the failure to be set while the sentences pushed before it are kept.
 */
#include "analyser/hints.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace audit::analyser {
namespace {

// Hosts that differ from HintSites' defaults, so every expected sentence that names an address
// proves the host came from the HintSites argument rather than from the defaults.
const HintSites kSites{"help.test", "site.test"};

// The sentences by check number (index + 1), as the product words them.
const std::string kBasicseo[] = {
    "Title length should be between 10 and 70 characters. Make sure it is unique and contains your "
    "most important keywords.",
    "Your meta description should contain between 70 and 160 characters (spaces included). Make "
    "sure it is unique and contains your most important keywords.",
    "Google doesn't use the keywords meta tag in search ranking so there is no profit in using it "
    "for this searchengine. If you are using this meta tag, make sure that it doesn't contain spam "
    "keywords.",
    "You have to long keyword meta tag, too much keywords can look like spam.",
    "Meta robots tag not detected, it's good to inform robot which site are allowed to index or "
    "follow. See this link for more details https://help.test/webmasters/answer/79812?hl=en .",
    "Canonical tag not detected. You should use it to avoid duplicate content.",
    "Site has canonical tag but it's not the same as target url. You should correct this. ",
    "Url to sitemap in robots.txt not detected. You should inform robot of the location of sitemap "
    "by adding Sitemap: http://www.site.test/path-to-sitemap in robots.txt file.",
    "Target url is not searchengine friendly.",
    "Domain level is 2 or more. This almost always means by itself that site is low quality. Don't "
    "use such domains it's not good practice. Use short, max 2 level deep domain with good or "
    "without history.",
    "Probably url depth exceeds 3. It's equally SEO and usability factor. Try to keep most "
    "interesting content on first three levels of website. Too many levels in the structure "
    "constitutes that it will be harder to find it by users and bots. ",
    "Breadcrumbs not found. Breadcrumbs are important as SEO, usability and click-trough factor. "
    "Read about breadcrumbs proper structure here "
    "https://help.test/webmasters/answer/185417?hl=en ",
    "There is no proper 301 redirect from www or without www version of target url. If you have "
    "adress like http://www.site.test you should have redirect 301 from http://site.test and vice "
    "versa.",
};
// Index n - 1 holds the sentence of check n, in the order analyse_hints pushes them; reordering
// entries here or checks there breaks the expected list of every case.
const std::string kAnalyse[] = {
    "TEXT/HTML ratio is too low. Add some text to achieve ratio minimum 15 but 25 and above is "
    "recommended. Poor ratio can indicate website of low quality.",
    "Words count is low. Add more content.",
    "You have no bolds. Use bolds to make your main keywords more visible, but try also to not "
    "overdose. Number of bolds depends of text count and we not advise more bolds than 2-3 on "
    "every 1000 characters of text.",
    "Make sure that you are using most important tags on your site : H1",
    "Make sure that you are using most important tags on your site : H2",
    "Keyword consistency: there are no keywords from meta title tag in H1",
    "Keyword consistency: there are no keywords from meta title tag in H2",
    "Keyword consistency: there are no keywords from meta title tag in \"b\" bolds",
    "Keyword consistency: there are no keywords from meta title tag in \"strong\" bolds",
    "Keyword consistency: there are no main keywords (most common) in meta title tag",
    "Domain name contains number. Numbers in domain name can indicate website of low quality.",
    "Domain name contains more than 4 numbers. It's very suspicious.",
    "Readability scores: 0.9-1.0 - easily understandable by 11-year olds, 0.6-0.7 - easily "
    "understandable by 13 to 15-year olds, 0.3-0.5 - best understood by university graduates",
};
// Ten sentences, one per check of links_hints, in its push order.
const std::string kLinks[] = {
    "Hey, you have relatively lot of links on a page! We recommend not more than one link for "
    "every 125 characters of raw text. Maybe not all of these links are needed. Too many links can "
    "do harm to juice flow. Poor links to text ratio can indicate website of low quality.",
    "You have more than 100 links on site. This is not anymore a strict rule to have less than 100 "
    "links but above this number you should think do you and your users really need this links. "
    "More links is more diffuse pagerank flow.",
    "You have duplicated links on site. If this duplicates aren't needed, remove them.",
    "You have external links and none of them is nofollow. Maybe you should add nofollow to them. "
    "If you aren't sure check google guidelines about this topic "
    "https://help.test/webmasters/answer/96569?hl=en .",
    "You have more than 10 external links. Maybe you should remove some of them ?",
    "Some of the links on site are \"Not friendly\". You should fix this or add nofollow to them. "
    "Visit this link for more details https://help.test/webmasters/answer/76329?hl=en .",
    "Title attribute is missing in some of links.",
    "You have more than 50 nofollow links. Too much nofollow links can couse harm to Pagerank "
    "flow. Check if You need all this links.",
    "You have long domain name. Short domain is more user-friendly. Too long domain name often "
    "indicates website of low quality.",
    "Url is too long to be user-friendly. Natural url length in most of websites is up to 90 "
    "characters. Too much characters can indicate website of low quality.",
};
// The two profile sentences end with "form more details. " and a trailing blank, exactly as
// stats_hints builds them; whole-vector equality compares that blank too.
const std::string kStats[] = {
    "Google+ publisher url to profile not found. See "
    "https://help.test/webmasters/answer/1708844?hl=en form more details. ",
    "Google+ author url to profile not found. See "
    "https://help.test/webmasters/answer/2539557?hl=en form more details. ",
    "Google+ publisher url found but not connected from profile to website. Add link from Google+ "
    "profile about page to your website to create relationship.",
    "Google+ author url found but not connected from profile to website. Add link from Google+ "
    "profile about page to your website to create relationship.",
    "Your don't have a Pagerank. Increase link popularity of site by gaining links from good sites",
    "Gain some Facebook shares",
    "Gain some Facebook likes",
    "Gain some Facebook comments",
    "Gain some Google +1",
    "Gain some tweets",
};
// Sentences 2 to 4 come from one shared template in usability_hints, with the engine name put in
// twice.
const std::string kUsability[] = {
    "You could add some multimedia files on site.",
    "Google verification tag not found but there are other ways to verify site in Google Webmaster "
    "Tools. Webmaster tools are providing valuable information to site owner so it's good to use "
    "it.",
    "Bing verification tag not found but there are other ways to verify site in Bing Webmaster "
    "Tools. Webmaster tools are providing valuable information to site owner so it's good to use "
    "it.",
    "Yandex verification tag not found but there are other ways to verify site in Yandex Webmaster "
    "Tools. Webmaster tools are providing valuable information to site owner so it's good to use "
    "it.",
    "You could add some document files or links to documents on site.",
    "You could add some images on site.",
    "Favicon not found. Make icon and upload it as http://site.test/favicon.ico . If you already "
    "have favicon in main website folder and it's still not detected, check .htacces or routing "
    "rules.",
};
// Only four checks: three about the pair of encodings, one about access time.
const std::string kTech[] = {
    "Declared encoding is different from detected encoding.",
    "Encoding declaration is missing.",
    "Can't detect encoding. It's possible that server didn't return proper headers.",
    "Access time is to site is longer than 5 seconds. It can be coused by poor internet "
    "connections or poor performance of the server. ",
};

using Generator = std::function<HintList(const ResultDict&)>;

// One table row; its name is printed with every failed expectation so the row can be found.
struct Case {
  const char* name;
  ResultDict changes;      // laid over the section's neutral dictionary
  // An empty list means the generator must push nothing and still report no failure.
  std::vector<int> fired;  // check numbers, in order
};

// N is deduced from the sentence array, so one helper serves all six sections.
template <size_t N>
void expect_cases(const Generator& generate, const ResultDict& neutral,
                  const std::string (&sentences)[N], const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    // A fresh copy per case keeps one row's changes out of the next row.
    ResultDict items = neutral;
    for (const auto& [label, value] : c.changes) {
      // Changes may only replace known labels: set on a misspelt label would add a key the
      // generator never reads, and the case could pass for the wrong reason. ASSERT returns from
      // expect_cases, so the remaining rows of that section are skipped.
      ASSERT_TRUE(items.contains(label)) << c.name << ": unknown label " << label;
      items.set(label, value);
    }
    std::vector<std::string> expected;
    // Check number n maps to sentences[n - 1]; for example {3, 7} expects the third and then the
    // seventh sentence, in that order.
    for (int n : c.fired) expected.push_back(sentences[n - 1]);
    // Generators that take a HintSites reach this call through lambdas that bind kSites.
    const HintList got = generate(items);
    // Whole-vector equality: a missing, extra or reordered sentence fails the row, and the
    // trailing blanks of some sentences count.
    EXPECT_EQ(got.hints, expected) << c.name;
    // A failure text means a check threw; value_or prints that text, or nothing when there is
    // none.
    EXPECT_FALSE(got.failure) << c.name << ": " << got.failure.value_or("");
  }
}

// Copies items without one label, so that a generator's lookup of it throws. An absent label gives
// a full copy.
ResultDict without(const ResultDict& items, const std::string& label) {
  ResultDict rest;
  for (const auto& [k, v] : items) {
    if (k != label) rest.set(k, v);
  }
  return rest;
}

// Neutral for every check but 3. The keywords are a non-empty text, which always draws the
// keywords sentence, so most Basic SEO rows list 3. A title of 13 and a description of 100 code
// points sit inside their ranges, and depth 1 with breadcrumbs keeps checks 11 and 12 quiet.
const ResultDict kBasicseo_ok = {
    {"Meta title", "Fast SEO tips"},
    {"Meta description", std::string(100, 'd')},
    {"Meta keywords", "seo, tips"},
    {"Meta robots", "index, follow"},
    {"Canonical", "http://site.test/"},
    {"Sitemap", "Sitemap: http://site.test/sitemap.xml"},
    {"Friendly url", true},
    {"Canonical match", true},
    {"WWW 301 redirect", 301},
    {"Domain level", 1},
    {"Url depth", 1},
    {"Breadcrumbs", "RDF"},
};

TEST(Hints, BasicSeo) {
  const auto generate = [](const ResultDict& d) { return basicseo_hints(d, kSites); };
  // Boundary rows pair the last passing value with the first firing one: 9/10 and 69/70 for the
  // title, 69/70 and 159/160 for the description, 70/71 for the keywords. The "canonical Empty"
  // row shows that only "None" means missing, so mismatch sentence 7 fires in place of 6. The last
  // row fires every check except 7, which needs a canonical that is present.
  expect_cases(
      generate, kBasicseo_ok, kBasicseo,
      {
          {"all in order: keywords always advised", {}, {3}},
          {"keywords the empty text", {{"Meta keywords", ""}}, {}},
          {"keywords None", {{"Meta keywords", "None"}}, {3}},
          {"title 9", {{"Meta title", std::string(9, 't')}}, {1, 3}},
          {"title 10", {{"Meta title", std::string(10, 't')}}, {3}},
          {"title 69", {{"Meta title", std::string(69, 't')}}, {3}},
          {"title 70", {{"Meta title", std::string(70, 't')}}, {1, 3}},
          {"title of 10 characters, 20 bytes", {{"Meta title", "żżżżżżżżżż"}}, {3}},
          {"description 69", {{"Meta description", std::string(69, 'd')}}, {2, 3}},
          {"description 70", {{"Meta description", std::string(70, 'd')}}, {3}},
          {"description 159", {{"Meta description", std::string(159, 'd')}}, {3}},
          {"description 160", {{"Meta description", std::string(160, 'd')}}, {2, 3}},
          {"keywords 70", {{"Meta keywords", std::string(70, 'k')}}, {3}},
          {"keywords 71", {{"Meta keywords", std::string(71, 'k')}}, {3, 4}},
          {"robots None", {{"Meta robots", "None"}}, {3, 5}},
          {"robots Empty", {{"Meta robots", "Empty"}}, {3}},
          {"no canonical", {{"Canonical", "None"}, {"Canonical match", false}}, {3, 6}},
          {"canonical Empty", {{"Canonical", "Empty"}, {"Canonical match", false}}, {3, 7}},
          {"canonical differs", {{"Canonical match", false}}, {3, 7}},
          {"sitemap the empty text", {{"Sitemap", ""}}, {3}},
          {"sitemap None", {{"Sitemap", "None"}}, {3, 8}},
          {"not friendly", {{"Friendly url", false}}, {3, 9}},
          {"domain level 2", {{"Domain level", 2}}, {3}},
          {"domain level 3", {{"Domain level", 3}}, {3, 10}},
          {"depth 0 without breadcrumbs", {{"Url depth", 0}, {"Breadcrumbs", "None"}}, {3}},
          {"depth 3 without breadcrumbs", {{"Url depth", 3}, {"Breadcrumbs", "None"}}, {3, 12}},
          {"depth 4 without breadcrumbs", {{"Url depth", 4}, {"Breadcrumbs", "None"}}, {3, 11, 12}},
          {"depth 4 with breadcrumbs", {{"Url depth", 4}}, {3, 11}},
          {"twin 0", {{"WWW 301 redirect", 0}}, {3, 13}},
          {"twin 200", {{"WWW 301 redirect", 200}}, {3, 13}},
          {"twin 302", {{"WWW 301 redirect", 302}}, {3, 13}},
          {"twin check failed", {{"WWW 301 redirect", ""}}, {3, 13}},
          {"everything wrong",
           {{"Meta title", "Short"},
            {"Meta description", "Short"},
            {"Meta keywords", std::string(80, 'k')},
            {"Meta robots", "None"},
            {"Canonical", "None"},
            {"Canonical match", false},
            {"Sitemap", "None"},
            {"Friendly url", false},
            {"WWW 301 redirect", 0},
            {"Domain level", 3},
            {"Url depth", 4},
            {"Breadcrumbs", "None"}},
           {1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13}},
      });
}

// Neutral for all thirteen checks. Readability 0.0 keeps the legend off, because it needs a score
// above 0, and the headers text has one H1 and two H2.
const ResultDict kAnalyse_ok = {
    {"Text/HTML ratio", 25.0},
    {"Words count", 500},
    {"Bolds count", 3},
    {"Headers in numbers", "H1:1 H2:2 H3:0 H4:0 H5:0 H6:0 "},
    {"Keywords from title in H1", 1},
    {"Keywords from title in H2", 1},
    {"Main keywords in title", 2},
    {"Keywords from title in \"b\"", 1},
    {"Keywords from title in \"strong\"", 1},
    {"Numbers in domain name", 0},
    {"Readability (EN)", 0.0},
};

// analyse_hints takes no HintSites, so it converts to Generator as it is.
TEST(Hints, Analyse) {
  // The rows "bolds the text 0" and "counts the text 0" pair a text "0" with a second change that
  // must still fire (10 words gives 2, readability 0.5 gives 13). This proves that a text compared
  // with 0 yields no sentence rather than a failure. "ten H1" and "twenty H2" make sure "H1:10"
  // and "H2:20" are not read as zero.
  expect_cases(analyse_hints, kAnalyse_ok, kAnalyse,
               {
                   {"all in order, readability 0.0 without legend", {}, {}},
                   {"ratio 14.99", {{"Text/HTML ratio", 14.99}}, {1}},
                   {"ratio 15.0", {{"Text/HTML ratio", 15.0}}, {}},
                   {"299 words", {{"Words count", 299}}, {2}},
                   {"300 words", {{"Words count", 300}}, {}},
                   {"no bolds", {{"Bolds count", 0}}, {3}},
                   {"no H1", {{"Headers in numbers", "H1:0 H2:3 H3:0 H4:0 H5:0 H6:0 "}}, {4}},
                   {"ten H1", {{"Headers in numbers", "H1:10 H2:3 H3:0 H4:0 H5:0 H6:0 "}}, {}},
                   {"no H2", {{"Headers in numbers", "H1:1 H2:0 H3:0 H4:0 H5:0 H6:0 "}}, {5}},
                   {"twenty H2", {{"Headers in numbers", "H1:1 H2:20 H3:0 H4:0 H5:0 H6:0 "}}, {}},
                   {"no title words in H1", {{"Keywords from title in H1", 0}}, {6}},
                   {"no title words in H2", {{"Keywords from title in H2", 0}}, {7}},
                   {"no title words in b", {{"Keywords from title in \"b\"", 0}}, {8}},
                   {"no title words in strong", {{"Keywords from title in \"strong\"", 0}}, {9}},
                   {"no main keywords in title", {{"Main keywords in title", 0}}, {10}},
                   // A text never equals a number: no sentence, and the checks go on.
                   {"bolds the text 0", {{"Bolds count", "0"}, {"Words count", 10}}, {2}},
                   {"counts the text 0",
                    {{"Keywords from title in H1", "0"},
                     {"Keywords from title in H2", "0"},
                     {"Keywords from title in \"b\"", "0"},
                     {"Keywords from title in \"strong\"", "0"},
                     {"Main keywords in title", "0"},
                     {"Readability (EN)", 0.5}},
                    {13}},
                   {"4 digits", {{"Numbers in domain name", 4}}, {11}},
                   {"5 digits", {{"Numbers in domain name", 5}}, {11, 12}},
                   {"readability 0.01", {{"Readability (EN)", 0.01}}, {13}},
                   {"readability 1.0", {{"Readability (EN)", 1.0}}, {13}},
                   {"everything fires",
                    {{"Text/HTML ratio", 0.0},
                     {"Words count", 0},
                     {"Bolds count", 0},
                     {"Headers in numbers", "H1:0 H2:0 H3:0 H4:0 H5:0 H6:0 "},
                     {"Keywords from title in H1", 0},
                     {"Keywords from title in H2", 0},
                     {"Main keywords in title", 0},
                     {"Keywords from title in \"b\"", 0},
                     {"Keywords from title in \"strong\"", 0},
                     {"Numbers in domain name", 10},
                     {"Readability (EN)", 0.5}},
                    {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}},
               });
}

// Five links under an advised 8.0 and zero everywhere else, so nothing fires.
const ResultDict kLinks_ok = {
    {"All links", 5},
    {"Max recommended links", 8.0},
    {"Duplicates", 0},
    {"Nofollow links", 0},
    {"Links without title", 0},
    {"External links", 0},
    {"Potentially not friendly urls", 0},
    {"Domain length", 11},
    {"Url length", 30},
};

TEST(Hints, Links) {
  const auto generate = [](const ResultDict& d) { return links_hints(d, kSites); };
  // In the 100/101 rows the advised limit is raised to 200.0, which keeps check 1 out of the way
  // of check 2. One nofollow link is enough to silence check 4 whatever the external count. An
  // integer 0 as the advised limit compares as 0, so any page with links fires check 1.
  expect_cases(generate, kLinks_ok, kLinks,
               {
                   {"all in order", {}, {}},
                   {"9 links, 8.0 advised", {{"All links", 9}}, {1}},
                   {"8 links, 8.0 advised", {{"All links", 8}}, {}},
                   {"advice failed (integer 0)", {{"Max recommended links", 0}}, {1}},
                   {"100 links", {{"All links", 100}, {"Max recommended links", 200.0}}, {}},
                   {"101 links", {{"All links", 101}, {"Max recommended links", 200.0}}, {2}},
                   {"duplicates", {{"Duplicates", 1}}, {3}},
                   {"3 external, none nofollow", {{"External links", 3}}, {4}},
                   {"3 external, 1 nofollow", {{"External links", 3}, {"Nofollow links", 1}}, {}},
                   {"11 external, none nofollow", {{"External links", 11}}, {4, 5}},
                   {"not friendly", {{"Potentially not friendly urls", 1}}, {6}},
                   {"without title", {{"Links without title", 2}}, {7}},
                   {"50 nofollow", {{"Nofollow links", 50}}, {}},
                   {"51 nofollow", {{"Nofollow links", 51}}, {8}},
                   {"domain 25, url 90", {{"Domain length", 25}, {"Url length", 90}}, {}},
                   {"domain 26, url 91", {{"Domain length", 26}, {"Url length", 91}}, {9, 10}},
               });
}

// The page rank and Facebook counts are texts, and the +1 and Twitter counts are numbers, matching
// the kind stats_hints compares each one with.
const ResultDict kStats_ok = {
    {"Pagerank", "3"},
    {"Facebook share count", "12"},
    {"Facebook like count", "4"},
    {"Facebook coment count", "1"},
    {"Publisher", "https://plus.google.com/1"},
    {"Author", "https://plus.google.com/2"},
    {"Publisher connected to Google Plus", true},
    {"Author connected to Google Plus", true},
    {"Google +1 count", 7},
    {"Twitter", 2},
};

TEST(Hints, Stats) {
  const auto generate = [](const ResultDict& d) { return stats_hints(d, kSites); };
  // Each count is tried as the text "0", the number 0, the empty text and, for Twitter, false;
  // only the kind the generator compares against fires. "Empty" as a profile counts as found, so
  // not-connected sentence 3 fires instead of 1.
  expect_cases(
      generate, kStats_ok, kStats,
      {
          {"all fine", {}, {}},
          {"no profiles",
           {{"Publisher", "None"},
            {"Author", "None"},
            {"Publisher connected to Google Plus", false},
            {"Author connected to Google Plus", false}},
           {1, 2}},
          {"publisher not connected", {{"Publisher connected to Google Plus", false}}, {3}},
          {"author not connected", {{"Author connected to Google Plus", false}}, {4}},
          {"neither connected",
           {{"Publisher connected to Google Plus", false},
            {"Author connected to Google Plus", false}},
           {3, 4}},
          {"publisher Empty counts as found",
           {{"Publisher", "Empty"}, {"Publisher connected to Google Plus", false}},
           {3}},
          {"pagerank N/A: not measured", {{"Pagerank", "N/A"}}, {}},
          {"pagerank text 0", {{"Pagerank", "0"}}, {5}},
          {"pagerank 1", {{"Pagerank", "1"}}, {}},
          {"pagerank empty", {{"Pagerank", ""}}, {}},
          {"pagerank number 0", {{"Pagerank", 0}}, {}},
          {"facebook readings failed",
           {{"Facebook share count", ""},
            {"Facebook like count", ""},
            {"Facebook coment count", ""}},
           {}},
          {"facebook text 0",
           {{"Facebook share count", "0"},
            {"Facebook like count", "0"},
            {"Facebook coment count", "0"}},
           {6, 7, 8}},
          {"facebook number 0", {{"Facebook like count", 0}}, {}},
          {"+1 integer 0", {{"Google +1 count", 0}}, {9}},
          {"+1 real 0.0", {{"Google +1 count", 0.0}}, {9}},
          {"+1 text 0", {{"Google +1 count", "0"}}, {}},
          {"+1 not measured", {{"Google +1 count", ""}}, {}},
          {"twitter 0", {{"Twitter", 0}}, {10}},
          {"twitter false", {{"Twitter", false}}, {}},
          {"twitter not measured", {{"Twitter", ""}}, {}},
      });
}

// Every verification tag holds a code and every count is above 0.
const ResultDict kUsability_ok = {
    {"Multimedia internal", 2},
    {"Google Verification Tag", "g-code"},
    {"Bing Verification Tag", "b-code"},
    {"Yandex Verification Tag", "y-code"},
    {"Docs internal", 1},
    {"Found images", 4},
    {"Favicon", "http://site.test/favicon.ico"},
};

TEST(Hints, Usability) {
  const auto generate = [](const ResultDict& d) { return usability_hints(d, kSites); };
  // The "Empty" row shows that the verification sentences need the exact marker "None".
  expect_cases(generate, kUsability_ok, kUsability,
               {
                   {"all present", {}, {}},
                   {"no internal multimedia", {{"Multimedia internal", 0}}, {1}},
                   {"no verification tags",
                    {{"Google Verification Tag", "None"},
                     {"Bing Verification Tag", "None"},
                     {"Yandex Verification Tag", "None"}},
                    {2, 3, 4}},
                   {"empty verification tags",
                    {{"Google Verification Tag", "Empty"},
                     {"Bing Verification Tag", "Empty"},
                     {"Yandex Verification Tag", "Empty"}},
                    {}},
                   {"no internal documents", {{"Docs internal", 0}}, {5}},
                   {"no images", {{"Found images", 0}}, {6}},
                   {"no favicon", {{"Favicon", "None"}}, {7}},
               });
}

// The declaration holds more than the name, "charset=utf-8", and still matches the detected
// "utf-8".
const ResultDict kTech_ok = {
    {"Encoding", "utf-8"},
    {"Declared encoding", "charset=utf-8"},
    {"Access time in seconds", 0.5},
};

TEST(Hints, Tech) {
  // tech_hints turns a null Encoding into the "None" marker, so only check 3 fires for it. The
  // empty declaration is a declaration that does not contain "utf-8", so it fires 1; with a null
  // encoding it fires only 3. Access time 5.0 passes, while 5.001 and the whole number 6 fire.
  expect_cases(tech_hints, kTech_ok, kTech,
               {
                   {"declared as detected", {}, {}},
                   // Encoding names compare without regard to letter case.
                   {"detected in capitals", {{"Encoding", "UTF-8"}}, {}},
                   {"declared in capitals", {{"Declared encoding", "charset=UTF-8"}}, {}},
                   {"different encodings", {{"Encoding", "iso-8859-2"}}, {1}},
                   // Only two known encodings can differ; a missing one has its own check.
                   {"no declaration", {{"Declared encoding", "None"}}, {2}},
                   {"reply names none", {{"Encoding", nullptr}}, {3}},
                   {"neither", {{"Encoding", nullptr}, {"Declared encoding", "None"}}, {2, 3}},
                   {"empty declaration", {{"Declared encoding", ""}}, {1}},
                   {"empty declaration, reply names none",
                    {{"Encoding", nullptr}, {"Declared encoding", ""}},
                    {3}},
                   {"5.0 seconds", {{"Access time in seconds", 5.0}}, {}},
                   {"5.001 seconds", {{"Access time in seconds", 5.001}}, {4}},
                   {"6 whole seconds", {{"Access time in seconds", 6}}, {4}},
               });
}

// Each row makes one check throw and lists the sentences that must survive; every row must report
// a failure.
TEST(Hints, FailureKeepsTheSentencesBeforeIt) {
  const auto basicseo = [](const ResultDict& d) { return basicseo_hints(d, kSites); };
  const auto links = [](const ResultDict& d) { return links_hints(d, kSites); };
  const auto stats = [](const ResultDict& d) { return stats_hints(d, kSites); };
  const auto usability = [](const ResultDict& d) { return usability_hints(d, kSites); };
  // Takes the dictionary by value and returns the changed copy, so calls nest to change two
  // labels.
  auto with = [](ResultDict d, const char* label, Value v) {
    d.set(label, std::move(v));
    return d;
  };
  // kept lists whole sentences taken from the section tables, not check numbers.
  struct {
    const char* name;
    Generator generate;
    ResultDict items;
    // In "headers of one piece", 10 words fire check 2 and the lone piece "H1:0" fires check 4
    // before piece(1) throws. In "tech missing access time", the missing declaration pushes
    // sentence 2 before the access time lookup fails.
    std::vector<std::string> kept;
  } cases[] = {
      // Lookups come first: a missing label gives nothing.
      {"basicseo missing label", basicseo, without(kBasicseo_ok, "Breadcrumbs"), {}},
      {"analyse missing label", analyse_hints, without(kAnalyse_ok, "Readability (EN)"), {}},
      {"links missing label", links, without(kLinks_ok, "Url length"), {}},
      {"stats missing label", stats, without(kStats_ok, "Twitter"), {}},
      {"usability missing label", usability, without(kUsability_ok, "Favicon"), {}},
      {"tech missing encoding", tech_hints, without(kTech_ok, "Encoding"), {}},
      // Tech looks its access time up after three checks.
      {"tech missing access time",
       tech_hints,
       without(with(kTech_ok, "Declared encoding", "None"), "Access time in seconds"),
       {kTech[1]}},
      {"length of a number", basicseo, with(kBasicseo_ok, "Meta title", 12), {}},
      {"text against a number", links, with(kLinks_ok, "All links", "5"), {}},
      {"declared encoding not a text", tech_hints, with(kTech_ok, "Declared encoding", 8), {}},
      // One piece: check 4 runs, check 5 has no second piece.
      {"headers of one piece",
       analyse_hints,
       with(with(kAnalyse_ok, "Headers in numbers", "H1:0"), "Words count", 10),
       {kAnalyse[1], kAnalyse[3]}},
  };
  // Exact equality with kept proves the run stopped at the failing check, since any sentence from
  // a later check would make the list longer.
  for (const auto& c : cases) {
    // Generator wraps both the plain functions and the lambdas, so rows for all six sections share
    // one loop.
    const HintList got = c.generate(c.items);
    EXPECT_EQ(got.hints, c.kept) << c.name;
    // Only the presence of a failure text is tested, not its wording.
    EXPECT_TRUE(got.failure) << c.name;
  }
}

}  // namespace
}  // namespace audit::analyser
