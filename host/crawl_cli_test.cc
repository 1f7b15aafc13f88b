/*
 * Checks the argument parser, the measure list, the proxy-file splitter and the help text against
 * fixed inputs, with no files or network. Expected measure arrays come from only(), so no test
 * depends on where a key sits in kCrawlOptionKeys.
 */
#include "host/crawl_cli.h"

#include <gtest/gtest.h>

#include "crawlProbe/crawl_options.h"

namespace audit::host {
namespace {

using Args = std::vector<std::string>;

// A slot is set to 1 when its key is named. The bool from == widens to 1 or 0, and |= keeps a slot
// on once any named key has matched it.
std::array<int64_t, 18> only(std::initializer_list<std::string> keys) {
  std::array<int64_t, 18> values{};
  for (size_t i = 0; i < kCrawlOptionKeys.size(); ++i) {
    for (const auto& key : keys) values[i] |= key == kCrawlOptionKeys[i];
  }
  return values;
}

TEST(CrawlCliTest, ParsesEveryOption) {
  std::string error;
  auto o = parse_crawl_args(
      Args{"--config", "s.json", "--threads", "3", "--max-pages", "50", "--options", "hash,headers",
           "--format", "csv", "--output", "out.csv", "--proxies", "p.txt", "--queue-timeout", "0.5",
           "--log", "--quiet", "site.test"},
      error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->config_file, "s.json");
  EXPECT_EQ(o->threads, 3);
  EXPECT_EQ(o->max_pages, 50);
  EXPECT_EQ(o->options, only({"hash", "headers"}));
  EXPECT_TRUE(o->csv);
  EXPECT_EQ(o->output_file, "out.csv");
  EXPECT_EQ(o->proxies_file, "p.txt");
  EXPECT_EQ(o->queue_timeout, 0.5);
  EXPECT_TRUE(o->log && o->quiet && !o->help);
  EXPECT_EQ(o->url, "site.test");

  // A lone URL shows the defaults. threads 0 means the core count, which the command picks later,
  // not the parser.
  auto defaults = parse_crawl_args(Args{"http://site.test/"}, error);
  ASSERT_TRUE(defaults) << error;
  std::array<int64_t, 18> all;
  all.fill(1);
  EXPECT_EQ(defaults->options, all);
  EXPECT_EQ(defaults->threads, 0);
  EXPECT_EQ(defaults->max_pages, 0);
  EXPECT_EQ(defaults->queue_timeout, 10.0);
  EXPECT_FALSE(defaults->csv || defaults->log || defaults->quiet);
  EXPECT_TRUE(parse_crawl_args(Args{"--help"}, error)->help);
}

TEST(CrawlCliTest, RejectsWhatItCannotUse) {
  struct {
    Args args;
    const char* error;
  } cases[] = {
      {{}, "missing URL"},
      {{"  "}, "missing URL"},
      {{"a.test", "b.test"}, "more than one URL"},
      {{"--threads", "0", "a.test"}, "--threads wants"},
      {{"--threads", "two", "a.test"}, "--threads wants"},
      {{"--max-pages", "-1", "a.test"}, "--max-pages wants"},
      {{"--queue-timeout", "-2", "a.test"}, "--queue-timeout wants"},
      {{"--queue-timeout", "inf", "a.test"}, "--queue-timeout wants"},
      {{"--format", "xml", "a.test"}, "--format wants jsonl or csv"},
      {{"--options", "hash,colour", "a.test"}, "unknown measure in --options: \"colour\""},
      {{"--options", "hash,", "a.test"}, "unknown measure in --options: \"\""},
      {{"--output"}, "--output needs a value"},
      {{"--verbose", "a.test"}, "unknown option: --verbose"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(parse_crawl_args(c.args, error)) << c.error;
    // rfind at position 0 matches only at the start, so each case checks that the error begins
    // with the given text. This leaves the rest of the message, such as the quoted value,
    // unchecked.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.error << " / " << error;
  }
}

TEST(CrawlCliTest, OptionSpecs) {
  std::string error;
  std::array<int64_t, 18> none{};
  EXPECT_EQ(parse_option_spec("none", error), none);
  EXPECT_EQ(parse_option_spec("words", error), only({"words"}));
  // A key given twice counts once.
  EXPECT_EQ(parse_option_spec("redirect_301,meta_title,redirect_301", error),
            only({"redirect_301", "meta_title"}));
  // Key matching is case-sensitive, so "All" is an unknown measure, not the keyword.
  EXPECT_EQ(parse_option_spec("All", error), std::nullopt);
}

TEST(CrawlCliTest, ProxyFileLines) {
  // Covers a blank line, a comment indented by spaces, trailing blanks before a carriage return,
  // and a last comment line with no newline.
  EXPECT_EQ(proxy_lines("http://a.test:1\n\n  # a comment\n  http://b.test:2  \r\n#x"),
            (std::vector<std::string>{"http://a.test:1", "http://b.test:2"}));
  EXPECT_TRUE(proxy_lines("").empty());
}

TEST(CrawlCliTest, TheHelpSaysWhichMeasuresDependOnWhat) {
  const std::string help = crawl_help();
  EXPECT_EQ(help.rfind(kCrawlUsage, 0), 0u);
  // The line breaks and padding are part of the matched text, so the help must keep these phrases
  // on the same break points if it is rewrapped.
  for (const char* text : {"hash, words, characters and redirect_301 (the www check)",
                           "are taken whether or not the headings step",
                           "canonical_match\n                      compares",
                           "only when\n                      canonical is on"}) {
    EXPECT_NE(help.find(text), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace audit::host
