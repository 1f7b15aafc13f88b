#include "scraper/scraper.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/config.h"
#include "scraper/cleaner.h"
#include "tests/support/log_capture.h"

namespace audit {
namespace {

using Lines = std::vector<std::string>;
using HeadOp = std::string (Scraper::*)();

class ScraperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config::set_with_defaults({{"RESOLVE_ONLY", true}});
    scraper_.set_logging(1);
  }
  void TearDown() override { config::set_with_defaults({}); }

  // A fresh page on the test's scraper; the log starts empty.
  void load(const std::string& html, const std::string& root = "http://site.test/dir/page") {
    scraper_.set_root_url(root);
    ASSERT_EQ(scraper_.parse_text(html), std::optional<int>(1)) << html;
    log_.take();
  }

  testing::LogCapture log_;
  Scraper scraper_;
};

std::string head(const std::string& inner) {
  return "<html><head>" + inner + "</head><body><p>x</p></body></html>";
}
std::string body(const std::string& inner) { return "<html><body>" + inner + "</body></html>"; }

TEST_F(ScraperTest, HeadTags) {
  const struct {
    const char* name;
    std::string html;
    HeadOp op;
    std::string expected;
    Lines log;
  } cases[] = {
      {"description absent",
       head(""),
       &Scraper::scrape_meta_description,
       "None",
       {"INFO Scraper - Scrape description, None"}},
      {"description blanks",
       head("<meta name='description' content='  '>"),
       &Scraper::scrape_meta_description,
       "Empty",
       {"INFO Scraper - Scrape description, Empty"}},
      {"description trimmed",
       head("<meta name='description' content=' a phrase\t'>"),
       &Scraper::scrape_meta_description,
       "a phrase",
       {"INFO Scraper - Scrape description, a phrase"}},
      {"the first of two wins",
       "<html><body><meta name='description' content='first'></body><head>"
       "<meta name='description' content='second'></head></html>",
       &Scraper::scrape_meta_description,
       "first",
       {"INFO Scraper - Scrape description, first"}},
      {"capitalised names",
       head("<META NAME='keywords' CONTENT='k'>"),
       &Scraper::scrape_meta_keywords,
       "k",
       {"INFO Scraper - Scrape keywords, k"}},
      {"name value in any letter case",
       head("<META NAME='Description' content='d'>"),
       &Scraper::scrape_meta_description,
       "d",
       {"INFO Scraper - Scrape description, d"}},
      {"verification name in any letter case",
       head("<meta name='Google-Site-Verification' content='g'>"),
       &Scraper::scrape_google_verification,
       "g",
       {"INFO Scraper - Scrape verification, g"}},
      {"canonical among the rel tokens, any letter case",
       head("<link rel='Canonical' href='/c1'><link rel='canonical' href='/c2'>"),
       &Scraper::scrape_canonical,
       "/c1",
       {"INFO Scraper - Scrape canonical, /c1"}},
      {"a rel that only contains the word is no canonical",
       head("<link rel='canonicalx' href='/c1'>"),
       &Scraper::scrape_canonical,
       "None",
       {"INFO Scraper - Scrape canonical, None"}},
      {"guarded: no content",
       head("<meta name='robots'>"),
       &Scraper::scrape_meta_robots,
       "None",
       {"INFO Scraper - Scrape robots, None"}},
      {"failure: yandex without content",
       head("<meta name='yandex-verification'>"),
       &Scraper::scrape_yandex_verification,
       "None",
       {"ERROR Scraper  - Error during scrape yandex verification, , no attribute content"}},
      {"failure: canonical without href",
       head("<link rel='canonical'>"),
       &Scraper::scrape_canonical,
       "None",
       {"ERROR Scraper  - Error during scrape canonical, , no attribute href"}},
      {"canonical",
       head("<link rel='canonical' href=' http://site.test/c '>"),
       &Scraper::scrape_canonical,
       "http://site.test/c",
       {"INFO Scraper - Scrape canonical, http://site.test/c"}},
      {"bing name exact",
       head("<meta name='msvalidate' content='b'>"),
       &Scraper::scrape_bing_verification,
       "None",
       {"INFO Scraper - Scrape bing verification, None"}},
      {"bing",
       head("<meta name='msvalidate.01' content='b'>"),
       &Scraper::scrape_bing_verification,
       "b",
       {"INFO Scraper - Scrape bing verification, b"}},
      {"google name exact",
       head("<meta name='google-verification' content='g'>"),
       &Scraper::scrape_google_verification,
       "None",
       {"INFO Scraper - Scrape verification, None"}},
      {"no-break spaces trimmed in a Unicode value",
       head("<meta charset='utf-8'><meta name='description' content='&nbsp;caf&eacute;&nbsp;'>"),
       &Scraper::scrape_meta_description,
       "caf\xC3\xA9",
       {"INFO Scraper - Scrape description, caf\xC3\xA9"}},
      {"U+001C kept in an ASCII value",
       head("<meta name='description' content='\x1C"
            "d'>"),
       &Scraper::scrape_meta_description,
       "\x1C"
       "d",
       {"INFO Scraper - Scrape description, \x1C"
        "d"}},
      {"U+001C trimmed in a Unicode value",
       head("<meta charset='utf-8'><meta name='description' content='\x1C"
            "d&eacute;'>"),
       &Scraper::scrape_meta_description,
       "d\xC3\xA9",
       {"INFO Scraper - Scrape description, d\xC3\xA9"}},
      // A NUL ended the value, and the document with it.
      {"a NUL in a value: what follows stays",
       head(std::string("<meta name='description' content='be\0fore'>", 43)),
       &Scraper::scrape_meta_description,
       "be\xEF\xBF\xBD"
       "fore",
       {"INFO Scraper - Scrape description, be\xEF\xBF\xBD"
        "fore"}},
      {"a NUL in a value: the document goes on",
       head(std::string("<meta name='description' content='be\0fore'><title>T</title>", 59)),
       &Scraper::scrape_title,
       "T",
       {"INFO Scraper - Scrape title, T"}},
      {"title untrimmed",
       head("<title>  Two words </title>"),
       &Scraper::scrape_title,
       "  Two words ",
       {"INFO Scraper - Scrape title,   Two words "}},
      {"title empty",
       head("<title></title>"),
       &Scraper::scrape_title,
       "None",
       {"INFO Scraper - Scrape title, None"}},
      {"title missing",
       head(""),
       &Scraper::scrape_title,
       "None",
       {"INFO Scraper - Scrape title, None"}},
      {"publisher link element",
       head("<link rel='publisher' href='http://p.test/'>"),
       &Scraper::scrape_publisher,
       "None",
       {"INFO Scraper - Scrape publisher, None"}},
      {"publisher among the rel tokens",
       body("<a rel='me\tPublisher' href='http://p.test/'>p</a>"),
       &Scraper::scrape_publisher,
       "http://p.test/",
       {"INFO Scraper - Scrape publisher, http://p.test/"}},
      {"publisher empty href",
       body("<a rel='publisher' href=' '>p</a>"),
       &Scraper::scrape_publisher,
       "Empty",
       {"INFO Scraper - Scrape publisher, Empty"}},
      {"author first match",
       body("<a href='/u?REL=author'>1</a><a href='/a?rel=author'>2</a>"
            "<a href='/b?rel=author'>3</a>"),
       &Scraper::scrape_author,
       "/a?rel=author",
       {"INFO Scraper - Scrape author, /a?rel=author"}},
      {"the literal marker",
       head("<meta name='keywords' content='None'>"),
       &Scraper::scrape_meta_keywords,
       "None",
       {"INFO Scraper - Scrape keywords, None"}},
      {"breadcrumbs none",
       body(""),
       &Scraper::check_breadcrumbs,
       "None",
       {"INFO Scraper - Scrape breadcrumbs, None"}},
      {"breadcrumbs RDF",
       body("<span typeof='v:Breadcrumb'>a</span>"),
       &Scraper::check_breadcrumbs,
       "RDF",
       {"INFO Scraper - Scrape breadcrumbs, RDF"}},
      {"breadcrumbs microdata",
       body("<div itemtype='http://data-vocabulary.org/Breadcrumb'>a</div>"),
       &Scraper::check_breadcrumbs,
       "Microdata",
       {"INFO Scraper - Scrape breadcrumbs, Microdata"}},
      {"breadcrumbs both",
       body("<span typeof='v:Breadcrumb'>a</span>"
            "<div itemtype='http://data-vocabulary.org/Breadcrumb'>a</div>"),
       &Scraper::check_breadcrumbs,
       "Microdata",
       {"INFO Scraper - Scrape breadcrumbs, Microdata"}},
  };
  for (const auto& c : cases) {
    load(c.html);
    EXPECT_EQ((scraper_.*c.op)(), c.expected) << c.name;
    EXPECT_EQ(log_.take(), c.log) << c.name;
  }
}

TEST_F(ScraperTest, DeclaredCharset) {
  const struct {
    const char* name;
    std::string html;
    std::string expected;
    Lines log = {};  // empty: the info line with `expected`
  } cases[] = {
      {"content-type meta",
       head("<meta http-equiv='Content-Type' content='text/html; charset=utf-8'>"), "utf-8"},
      {"any letter case",
       head("<meta http-equiv='content-TYPE' content='TEXT/HTML;Charset=ISO-8859-1'>"),
       "ISO-8859-1"},
      {"parameter first",
       head("<meta http-equiv='Content-Type' content='charset=koi8-r; text/html'>"), "koi8-r"},
      {"no parameter falls back to meta charset",
       head("<meta http-equiv='Content-Type' content='text/html'><meta charset='utf-8'>"), "utf-8"},
      {"only the first content-type meta counts",
       head("<meta http-equiv='Content-Type' content='text/html'>"
            "<meta http-equiv='Content-Type' content='text/html; charset=koi8-r'>"),
       "None"},
      {"content missing is a failure; meta charset not consulted",
       head("<meta http-equiv='Content-Type'><meta charset='windows-1252'>"),
       "None",
       {"ERROR Scraper  - Error during scrape charset, , no attribute content"}},
      {"meta charset alone", head("<meta charset=' UTF-8 '>"), "UTF-8"},
      {"meta charset outside the head", body("<meta charset='utf-8'>"), "None"},
      {"empty parameter", head("<meta http-equiv='Content-Type' content='text/html; charset='>"),
       ""},
      {"no declaration", head("<meta http-equiv='Content-Type' content='text/html;'>"), "None"},
      {"nothing", head(""), "None"},
  };
  for (const auto& c : cases) {
    load(c.html);
    EXPECT_EQ(scraper_.scrape_charset(), c.expected) << c.name;
    const Lines log = c.log.empty() ? Lines{"INFO Scraper - Scrape charset, " + c.expected} : c.log;
    EXPECT_EQ(log_.take(), log) << c.name;
  }
}

// The page is read in the charset a browser takes; the text, the title and
// the plain text agree, and the declared encoding stays the page's own.
TEST_F(ScraperTest, ReadsThePageInTheReplyCharset) {
  const std::string title_1251 = "\xCF\xF0\xE8\xE2\xE5\xF2";  // "Привет"
  const std::string title_utf8 = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";
  const struct {
    const char* name;
    std::string page;
    std::optional<std::string> transport;
    std::string title;
    std::string declared;
  } cases[] = {
      {"charset only in the reply", "<html><head><title>" + title_1251 + "</title></head></html>",
       "windows-1251", title_utf8, "None"},
      {"the reply wins over the meta",
       "<html><head><meta charset='koi8-r'><title>" + title_1251 + "</title></head></html>",
       "windows-1251", title_utf8, "koi8-r"},
      {"a mark wins over both",
       "\xEF\xBB\xBF<html><head><meta charset='koi8-r'><title>" + title_utf8 +
           "</title></head></html>",
       "windows-1251", title_utf8, "koi8-r"},
      {"an unknown reply charset: the meta",
       "<html><head><meta charset='windows-1251'><title>" + title_1251 + "</title></head></html>",
       "no-such-charset", title_utf8, "windows-1251"},
  };
  for (const auto& c : cases) {
    scraper_.set_root_url("http://site.test/");
    ASSERT_EQ(scraper_.parse_text(c.page, c.transport), std::optional<int>(1)) << c.name;
    EXPECT_EQ(scraper_.scrape_title(), c.title) << c.name;
    EXPECT_EQ(scraper_.scrape_charset(), c.declared) << c.name;
    scraper_.get_main_keywords(c.page, 10);
    EXPECT_EQ(scraper_.plaintext, c.title) << c.name;
  }
  log_.take();
}

TEST(ScraperConstructionTest, FailuresReachTheCaller) {
  initscraper();
  initscraper();  // safe to repeat
  // An empty list, which only an unchecked set lets in.
  config::set(config::overlay(config::defaults(), {{"USERAGENTS", List{}}}));
  EXPECT_THROW(Scraper(), std::invalid_argument);
  Map without_id = config::defaults();
  Map settings;
  for (const auto& [key, value] : without_id) {
    if (key != "MOZ_ACCESS_ID") settings.set(key, value);
  }
  config::set(settings);
  EXPECT_THROW(Scraper(), config::ConfigError);
  config::set_with_defaults({});
  EXPECT_NO_THROW(Scraper());  // empty credentials construct fine
}

TEST_F(ScraperTest, WithoutDocumentEveryQueryLogsAndFallsBack) {
  Scraper fresh;
  fresh.set_logging(1);
  const HeadOp ops[] = {&Scraper::scrape_title,
                        &Scraper::scrape_meta_description,
                        &Scraper::scrape_meta_keywords,
                        &Scraper::scrape_meta_robots,
                        &Scraper::scrape_google_verification,
                        &Scraper::scrape_bing_verification,
                        &Scraper::scrape_yandex_verification,
                        &Scraper::scrape_canonical,
                        &Scraper::scrape_author,
                        &Scraper::scrape_publisher,
                        &Scraper::check_breadcrumbs,
                        &Scraper::scrape_charset};
  for (HeadOp op : ops) EXPECT_EQ((fresh.*op)(), "None");
  Lines lines = log_.take();
  ASSERT_EQ(lines.size(), 12u);
  for (const std::string& line : lines) {
    EXPECT_EQ(line.rfind("ERROR Scraper  - Error during ", 0), 0u) << line;
    EXPECT_NE(line.find(", , no parsed page"), std::string::npos) << line;
  }
  EXPECT_TRUE(fresh.scrape_links().empty());
  EXPECT_TRUE(fresh.scrape_feeds().empty());
  EXPECT_TRUE(fresh.scrape_images().images_alt.empty());
  EXPECT_TRUE(fresh.scrape_texts("all").empty());
  EXPECT_EQ(log_.take().size(), 4u);
  EXPECT_THROW(fresh.scrape_bolds(), std::runtime_error);
  EXPECT_THROW(fresh.scrape_headers(), std::runtime_error);
  EXPECT_EQ(log_.take(), (Lines{"ERROR Scraper  - Error during scrape bolds, , no parsed page",
                                "ERROR Scraper  - Error during scrape headers, , no parsed page"}));
}

TEST_F(ScraperTest, ParseTextFailureKeepsTheDocument) {
  load(head("<title>kept</title>"));
  for (const char* text : {"<!-- c -->", "<?pi x?>"}) {
    EXPECT_EQ(scraper_.parse_text(text), std::nullopt) << text;
    EXPECT_EQ(log_.take(), Lines{"ERROR Scraper  - Error during parse text, , the page text gives "
                                 "no document"});
  }
  EXPECT_EQ(scraper_.scrape_title(), "kept");
}

// A worker that stops does not wait for its page's parse: parse_text fails.
TEST_F(ScraperTest, AStopEndsTheParse) {
  load(head("<title>kept</title>"));
  std::stop_source stop;
  stop.request_stop();
  EXPECT_EQ(scraper_.parse_text(body(std::string(100000, 'x')), std::nullopt, stop.get_token()),
            std::nullopt);
  EXPECT_EQ(log_.take(),
            Lines{"ERROR Scraper  - Error during parse text, , the parse was stopped"});
  EXPECT_EQ(scraper_.scrape_title(), "kept");
}

// An empty body is a page without text, so its audit completes.
TEST_F(ScraperTest, AnEmptyBodyIsAnEmptyPage) {
  for (const char* text : {"", "  \r\n\t"}) {
    load(head("<title>earlier</title>"));
    EXPECT_EQ(scraper_.parse_text(text), std::optional<int>(1)) << "[" << text << "]";
    EXPECT_EQ(scraper_.scrape_title(), "None") << "[" << text << "]";
    EXPECT_TRUE(scraper_.scrape_links().empty());
    EXPECT_EQ(scraper_.scrape_bolds().strong_count, 0);
    EXPECT_EQ(scraper_.scrape_headers().h1_count, 0);
    scraper_.strip_tags(text);
    EXPECT_EQ(scraper_.plaintext, "");
    log_.take();
  }
}

TEST_F(ScraperTest, ADocumentReplacedFromOutsideIsQueriedAfresh) {
  load(head("<title>first</title>"));
  EXPECT_EQ(scraper_.scrape_title(), "first");
  scraper_.html.reset();
  EXPECT_EQ(scraper_.scrape_title(), "first");  // kept, with an error line
  scraper_.html = page::parse_html(head("<title>second</title>"));
  EXPECT_EQ(scraper_.scrape_title(), "second");
  EXPECT_EQ(log_.take(), (Lines{"INFO Scraper - Scrape title, first",
                                "ERROR Scraper  - Error during scrape title, , no parsed page",
                                "INFO Scraper - Scrape title, second"}));
}

TEST_F(ScraperTest, LinkListsResolveAgainstThePage) {
  load(body("<a href='a.html' title='t'>1</a><a href='/b' rel='nofollow'>2</a>"
            "<a href='mailto:x@site.test' rel='nofollow me'>3</a><a>no href</a>"
            "<a href='a.html' rel='NOFOLLOW' title=''>4</a><a href='#top'>5</a>"),
       "https://site.test/dir/page?q=1");
  EXPECT_EQ(scraper_.scrape_links(),
            (Lines{"https://site.test/dir/a.html", "https://site.test/b", "mailto:x@site.test",
                   "https://site.test/dir/a.html", "https://site.test/dir/page?q=1#top"}));
  // rel is a token list, letter case ignored.
  EXPECT_EQ(scraper_.scrape_nofollow_links(),
            (Lines{"https://site.test/b", "mailto:x@site.test", "https://site.test/dir/a.html"}));
  EXPECT_EQ(scraper_.scrape_notitle_links(), (Lines{"https://site.test/b", "mailto:x@site.test",
                                                    "https://site.test/dir/page?q=1#top"}));
  EXPECT_EQ(log_.take(),
            (Lines{"INFO Scraper - Scrape links, 5", "INFO Scraper - Scrape nofollow links, 3",
                   "INFO Scraper - Scrape notitle links, 3"}));

  load(
      "<html><head><base href='http://cdn.test/base/'></head><body><a "
      "href='x'>x</a></body></html>");
  EXPECT_EQ(scraper_.scrape_links(), Lines{"http://cdn.test/base/x"});
}

// Nothing made from the page address shows its password.
TEST_F(ScraperTest, NoListHoldsThePagePassword) {
  config::update({{"DOCS_FORMATS", List{".pdf"}}, {"MULTIMEDIA_FORMATS", List{".mp3"}}});
  load(body("<a href='a.pdf'>1</a><a href='/s.mp3' rel='nofollow'>2</a><a href='#top'>3</a>"
            "<a href='http://x:other-secret@o.test/'>4</a>"),
       "http://user:secret@site.test/dir/page");
  const TextList links = scraper_.scrape_links();
  EXPECT_EQ(links, (Lines{"http://site.test/dir/a.pdf", "http://site.test/s.mp3",
                          "http://site.test/dir/page#top", "http://x:***@o.test/"}));
  const ClassifiedLinks split = scraper_.classify_links();
  const Docs docs = scraper_.scrape_docs(split.internal);
  const Multimedia media = scraper_.scrape_multimedia();
  const TextList nofollow = scraper_.scrape_nofollow_links();
  const TextList notitle = scraper_.scrape_notitle_links();
  const TextList* lists[] = {&links,
                             &nofollow,
                             &notitle,
                             &split.internal,
                             &split.external,
                             &docs.docs_internal,
                             &media.multimedia_internal};
  for (const TextList* list : lists) {
    for (const std::string& link : *list) EXPECT_EQ(link.find("secret"), std::string::npos) << link;
  }
  EXPECT_EQ(split.internal.size(), 3u);
  EXPECT_EQ(docs.docs_internal, Lines{"http://site.test/dir/a.pdf"});
}

// A 10 KB <base href> and thousands of tiny links: the links stay as
// written instead of each growing to the base's length.
TEST_F(ScraperTest, AHugeBaseDoesNotMultiplyTheLinks) {
  std::string page =
      "<html><head><base href='http://site.test/" + std::string(10000, 'b') + "/'></head><body>";
  for (int i = 0; i < 5000; ++i) page += "<a href=" + std::to_string(i % 10) + ">";
  load(page + "</body></html>", "http://site.test/");
  const TextList links = scraper_.scrape_links();
  ASSERT_EQ(links.size(), 5000u);
  size_t total = 0;
  for (const std::string& link : links) total += link.size();
  EXPECT_EQ(total, 5000u);
  EXPECT_EQ(links.front(), "0");
}

TEST_F(ScraperTest, ClassifiesLinksByHost) {
  load(body("<a href='/in'>1</a><a href='http://other.test/?u=site.test'>2</a>"
            "<a href='http://blog.site.test/'>3</a><a href='http://www.site.test/'>4</a>"
            "<a href='javascript:void(0)'>5</a>"),
       "http://site.test/");
  scraper_.scrape_links();
  const ClassifiedLinks split = scraper_.classify_links();
  EXPECT_EQ(split.internal,
            (Lines{"http://site.test/in", "http://blog.site.test/", "http://www.site.test/"}));
  EXPECT_EQ(split.external, (Lines{"http://other.test/?u=site.test", "javascript:void(0)"}));
  EXPECT_EQ(scraper_.internal_links, split.internal);
  EXPECT_EQ(scraper_.external_links, split.external);
  // Taken, the same lists leave the Scraper, which keeps no copy of any
  // link; a second take resolves the page again, as does a link list.
  const ClassifiedLinks taken = scraper_.take_page_links();
  EXPECT_EQ(taken.internal, split.internal);
  EXPECT_EQ(taken.external, split.external);
  EXPECT_TRUE(scraper_.links.empty());
  EXPECT_TRUE(scraper_.internal_links.empty());
  EXPECT_TRUE(scraper_.external_links.empty());
  EXPECT_EQ(scraper_.take_page_links().internal, split.internal);
  EXPECT_EQ(scraper_.scrape_links().size(), 5u);
}

TEST_F(ScraperTest, Images) {
  const std::string page = body(
      "<img src='noalt.png'><img alt='' src='empty.png'><img alt=' ' src='blank.png'>"
      "<img alt='no src'><img src='same.png' alt='first'><img src='same.png' alt='later'>"
      "<img src='both.png' alt='text'><img src='both.png' alt=''>");
  load(page);
  Images images = scraper_.scrape_images();
  EXPECT_EQ(images.images_alt.entries(),
            (std::vector<ImageMap::Entry>{
                {"blank.png", " "}, {"same.png", "later"}, {"both.png", "text"}}));
  // No alt attribute and an empty one alike: no alternative text.
  EXPECT_EQ(images.images_no_alt.entries(),
            (std::vector<ImageMap::Entry>{
                {"noalt.png", "None"}, {"empty.png", "None"}, {"both.png", "None"}}));
  // The same page again adds nothing new.
  images = scraper_.scrape_images();
  EXPECT_EQ(images.images_alt.size(), 3u);
  EXPECT_EQ(images.images_no_alt.size(), 3u);
}

// One entry per element holding text: its text nodes joined in document order.
TEST_F(ScraperTest, BoldsAndHeadingsAreElements) {
  const struct {
    const char* name;
    std::string html;
    Lines strong, b, h1, h2;
  } cases[] = {
      {"heading with inner markup and a permalink",
       body("<h1>Built-in <em>Types</em><a href='#t'>\xC2\xB6</a></h1>"),
       {},
       {},
       {"Built-in Types\xC2\xB6"},
       {}},
      {"bold with inner markup",
       body("<strong>one <em>two</em> three</strong>"),
       {"one two three"},
       {},
       {},
       {}},
      {"elements without text add nothing",
       body("<b></b><strong><img src='x'></strong><h1><img src='y'></h1><h2>two</h2>"),
       {},
       {},
       {},
       {"two"}},
      {"white space is text", body("<strong> </strong>"), {" "}, {}, {}, {}},
      {"a b inside a strong stands in both lists",
       body("<strong><b>both</b></strong>"),
       {"both"},
       {"both"},
       {},
       {}},
      {"nested same tag: each element its own entry",
       body("<b>a<b>b</b>c</b>"),
       {},
       {"abc", "b"},
       {},
       {}},
      {"upper-case tags", body("<H1>up</H1><B>bold</B>"), {}, {"bold"}, {"up"}, {}},
      // A line break between text pieces is one blank, as a reader sees it.
      {"line break between pieces",
       body("<h1>Uses of Class<br>java.lang.String</h1><strong>one<BR/>two</strong>"),
       {"one two"},
       {},
       {"Uses of Class java.lang.String"},
       {}},
      {"line breaks at the ends and in a row",
       body("<h2><br>a<br><br>b<br></h2>"),
       {},
       {},
       {},
       {"a b"}},
      {"line break beside white space adds none",
       body("<b>a <br>b</b><b>a<br>\nb</b>"),
       {},
       {"a b", "a\nb"},
       {},
       {}},
      {"line break inside inner markup, nested elements",
       body("<b>x<em>y<br></em><b>z</b></b>"),
       {},
       {"xy z", "z"},
       {},
       {}},
      // A block's edge parts the words on its two sides, as a line break does.
      {"blocks inside a heading and a bold text",
       body("<h1><div>Python</div><div>Guide</div></h1><strong><p>Python</p><p>Guide</p></strong>"),
       {"Python Guide"},
       {},
       {"Python Guide"},
       {}},
      {"a heading inside a bold text, and inline edges",
       body("<b>a<h2>b</h2>c</b><b>W<i>or</i>d</b>"),
       {},
       {"a b c", "Word"},
       {},
       {"b"}},
      {"a block's edge beside white space adds none",
       body("<strong>a <div>b</div>\nc<p> d</p></strong>"),
       {"a b\nc d"},
       {},
       {},
       {}},
      {"blocks of hidden texts part nothing",
       body("<strong>a<template><div>x</div></template>b</strong>"),
       {"ab"},
       {},
       {},
       {}},
  };
  for (const auto& c : cases) {
    load(c.html);
    const Bolds bolds = scraper_.scrape_bolds();
    EXPECT_EQ(bolds.strong_list, c.strong) << c.name;
    EXPECT_EQ(bolds.b_list, c.b) << c.name;
    EXPECT_EQ(bolds.strong_count, static_cast<int64_t>(c.strong.size())) << c.name;
    EXPECT_EQ(bolds.b_count, static_cast<int64_t>(c.b.size())) << c.name;
    const Headers h = scraper_.scrape_headers();
    EXPECT_EQ(h.h1_list, c.h1) << c.name;
    EXPECT_EQ(h.h2_list, c.h2) << c.name;
    EXPECT_EQ(h.h1_count, static_cast<int64_t>(c.h1.size())) << c.name;
    EXPECT_EQ(h.h2_count, static_cast<int64_t>(c.h2.size())) << c.name;
  }
}

// Deep nesting repeats each text in every enclosing entry; the entries stay
// within the page's text and some room, and every element still counts.
TEST_F(ScraperTest, NestedBoldsCannotMultiplyThePage) {
  std::string page;
  const int depth = 3000;
  for (int i = 0; i < depth; ++i) page += "<b>some bold text ";
  load(body(page));
  const Bolds bolds = scraper_.scrape_bolds();
  EXPECT_EQ(bolds.b_count, depth);
  size_t total = 0;
  for (const std::string& entry : bolds.b_list) total += entry.size();
  EXPECT_LT(total, page.size() + 128 * 1024);
  EXPECT_EQ(bolds.b_list.front().rfind("some bold text some bold text", 0), 0u);
}

// Old pages leave hundreds of <font> tags open: what follows is still read.
TEST_F(ScraperTest, ReadsThePageBeyondDeepNesting) {
  std::string page = "<html><body>";
  for (int i = 0; i < 400; ++i) page += "<font size='2'>";
  page += "<h1>After the fonts</h1><a href='/after'>after</a></body></html>";
  load(page, "http://site.test/");
  EXPECT_EQ(scraper_.scrape_headers().h1_list, Lines{"After the fonts"});
  EXPECT_EQ(scraper_.scrape_links(), Lines{"http://site.test/after"});
  scraper_.strip_tags(page);
  EXPECT_EQ(scraper_.plaintext, "After the fonts after");
}

// Feeds are alternates of an RSS or Atom type.
TEST_F(ScraperTest, Feeds) {
  load(
      head("<link rel='alternate' href=' /feed.xml ' type='application/rss+xml'>"
           "<link rel='Alternate' href='/atom' type=' Application/Atom+XML '>"
           "<link rel='alternate' hreflang='de' href='http://site.test/de/'>"
           "<link rel='alternate' type='text/html' href='/print'>"
           "<link rel='alternate stylesheet' href='/alt.css' type='text/css'>"
           "<link rel='feed alternate' href='/both' type='application/rss+xml'>"
           "<link rel='alternate' type='application/rss+xml'>"
           "<link rel='alternate' href='/after' type='application/rss+xml'>"));
  EXPECT_EQ(scraper_.scrape_feeds(), (Lines{"/feed.xml", "/atom", "/both"}));
  EXPECT_EQ(log_.take(), Lines{"ERROR Scraper  - Error during scrape feeds, , no attribute href"});
}

TEST_F(ScraperTest, DocsAndMultimedia) {
  config::update({{"DOCS_FORMATS", List{".pdf", ".doc"}}, {"MULTIMEDIA_FORMATS", List{".mp3"}}});
  load(
      body(
          "<a href='/a.pdf.doc'>1</a><a href='/a.pdf.doc'>2</a><a href='/s.mp3'>3</a>"
          "<a href='http://other.test/x.pdf'>4</a><a href='http://other.test/y.mp3'>5</a>"
          "<a href='x.html#y.pdf'>6</a><a href='/guide.PDF?x=1'>7</a><a href='t.html#a.mp3'>8</a>"),
      "http://site.test/");
  scraper_.scrape_links();
  const ClassifiedLinks split = scraper_.classify_links();
  const Docs docs = scraper_.scrape_docs(split.internal);
  // By the ending of the path: not in a fragment, whatever the letter case.
  EXPECT_EQ(docs.docs_internal,
            (Lines{"http://site.test/a.pdf.doc", "http://site.test/guide.PDF?x=1"}));
  EXPECT_EQ(docs.docs_external, Lines{"http://other.test/x.pdf"});
  // The argument changes only the internal side.
  const Docs other = scraper_.scrape_docs({"http://site.test/z.doc"});
  EXPECT_EQ(other.docs_internal, Lines{"http://site.test/z.doc"});
  EXPECT_EQ(other.docs_external, Lines{"http://other.test/x.pdf"});
  const Multimedia media = scraper_.scrape_multimedia();
  EXPECT_EQ(media.multimedia_internal, Lines{"http://site.test/s.mp3"});
  EXPECT_EQ(media.multimedia_external, Lines{"http://other.test/y.mp3"});
}

TEST_F(ScraperTest, ReusedScraperShowsNothingOfTheFirstPage) {
  const std::string first =
      "<html><head><title>First</title><meta name='description' content='A'>"
      "<meta name='keywords' content='k1'><link rel='canonical' href='/c1'>"
      "<link rel='alternate' href='/feed'><meta charset='utf-8'></head><body>"
      "<a href='/one'>alpha alpha</a><img src='i.png' alt='x'><img src='j.png' "
      "alt=''></body></html>";
  const std::string second =
      "<html><head><meta name='description'><link rel='canonical'></head><body>"
      "<p>beta</p></body></html>";
  load(first, "http://site.test/");
  scraper_.scrape_title();
  scraper_.scrape_meta_description();
  scraper_.scrape_meta_keywords();
  scraper_.scrape_canonical();
  scraper_.scrape_charset();
  scraper_.scrape_feeds();
  scraper_.scrape_links();
  scraper_.classify_links();
  scraper_.scrape_images();
  scraper_.get_main_keywords(first, 10);
  ASSERT_EQ(scraper_.meta_description, "A");
  ASSERT_FALSE(scraper_.plaintext.empty());

  load(second, "http://site.test/2");
  EXPECT_EQ(scraper_.plaintext, "");
  EXPECT_TRUE(scraper_.top_keys_dict.empty());
  EXPECT_EQ(scraper_.scrape_title(), "None");
  EXPECT_EQ(scraper_.scrape_meta_description(), "None");  // element without content
  EXPECT_EQ(scraper_.scrape_meta_keywords(), "None");
  EXPECT_EQ(scraper_.scrape_canonical(), "None");  // failure: stores nothing
  EXPECT_EQ(scraper_.scrape_charset(), "None");
  EXPECT_TRUE(scraper_.scrape_feeds().empty());
  EXPECT_TRUE(scraper_.links.empty());
  EXPECT_TRUE(scraper_.internal_links.empty());
  EXPECT_TRUE(scraper_.images_alt.empty());
  EXPECT_TRUE(scraper_.images_no_alt.empty());
  EXPECT_TRUE(scraper_.scrape_images().images_alt.empty());
}

TEST_F(ScraperTest, MainKeywordsAndPlaintext) {
  const std::string page =
      body("<p>alpha beta alpha</p><script>gamma gamma</script><p>alpha, beta</p>");
  load(page);
  const MainKeywords list = scraper_.get_main_keywords(page, 10);
  // The two paragraphs' words stay apart: "alpha" and "alpha," are words.
  EXPECT_EQ(scraper_.plaintext, "alpha beta alpha alpha, beta");
  EXPECT_EQ(list, (MainKeywords{{"alpha", 2}, {"beta", 2}}));
  EXPECT_EQ(scraper_.plaintext, page::strip_html(page));
  EXPECT_EQ(scraper_.top_keys_dict, list);
  EXPECT_EQ(log_.take(), (Lines{"INFO Scraper - Strip tags, 28",
                                "INFO Scraper - Get main keywords, [['alpha', 2], ['beta', 2]]"}));
  // Another text than the parsed page is cleaned on its own.
  scraper_.strip_tags("<p>other text</p>");
  EXPECT_EQ(scraper_.plaintext, "other text");
}

TEST_F(ScraperTest, ScrapeTextsTracesLongTexts) {
  load(body("<p> ab </p><p>long text</p><a>link text</a><script>s()</script><p>\n</p>"));
  ::testing::internal::CaptureStdout();
  const Lines texts = scraper_.scrape_texts("all");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "long text 9\n");
  EXPECT_EQ(texts, (Lines{" ab ", "long text"}));
  EXPECT_TRUE(scraper_.scrape_texts("p").empty());
  EXPECT_EQ(log_.take(), (Lines{"INFO Scraper - Scrape scrape texts, ",
                                "INFO Scraper - Scrape scrape texts, "}));
}

}  // namespace
}  // namespace audit
