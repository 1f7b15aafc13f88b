#include "host/cli.h"

#include <gtest/gtest.h>

#include "host/render.h"

namespace audit::host {
namespace {

TEST(CliTest, ParsesOptionsBeforeTheAddress) {
  std::string error;
  auto options = parse_cli(
      {"page", "--config", "s.json", "--json", "--report", "r.html", "--log", "https://site.test/"},
      error);
  ASSERT_TRUE(options) << error;
  EXPECT_EQ(options->config_file, "s.json");
  EXPECT_TRUE(options->json);
  EXPECT_EQ(options->report_file, "r.html");
  EXPECT_TRUE(options->log);
  EXPECT_EQ(options->url, "https://site.test/");
}

TEST(CliTest, RejectsUsageErrors) {
  struct {
    const char* name;
    std::vector<std::string> args;
  } cases[] = {
      {"no command", {}},
      {"unknown command", {"crawl", "http://x"}},
      {"no address", {"page", "--json"}},
      {"blank address", {"page", "  "}},
      {"two addresses", {"page", "http://a", "http://b"}},
      {"option without value", {"page", "http://a", "--report"}},
      {"unknown option", {"page", "--fast", "http://a"}},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(parse_cli(c.args, error)) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
  }
}

TEST(CliTest, NormalisesTheAddress) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"site.test/a", "http://site.test/a"},
      {"  https://site.test/ \n", "https://site.test/"},
      {"HTTP://Site.test/", "http://Site.test/"},
      {"Https://site.test", "https://site.test"},
      {"ftp://site.test/", "http://ftp://site.test/"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalise_address(c.in), c.out) << c.in;
}

TEST(CliTest, NamesTheRedirectTarget) {
  struct {
    const char* location;
    const char* target;
  } cases[] = {
      {"https://site.test/new", "https://site.test/new"},
      {"/new?x=1", "http://site.test:8080/new?x=1"},
      {"//cdn.test/new", "http://cdn.test/new"},
      {"new", "new"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(redirect_target("http://site.test:8080/old", c.location), c.target) << c.location;
  }
}

TEST(RenderTest, EscapesWhatCouldDriveATerminal) {
  struct {
    const char* name;
    std::string in;
    std::string out;
  } cases[] = {
      {"plain and UTF-8 kept", "Café <b>", "Café <b>"},
      {"escape sequence", "a\x1b[2Jb", "a\\x1B[2Jb"},
      {"line ends and tab", "a\r\n\tb", "a\\r\\n\\tb"},
      {"DEL and NUL", std::string("a\x7f\0b", 4), "a\\x7F\\x00b"},
      {"C1 control as UTF-8",
       "a\xc2\x9b"
       "b",
       "a\\u009Bb"},
      {"byte that is not UTF-8",
       "a\x9b"
       "b",
       "a\\x9Bb"},
      {"backslash", "a\\x1B", "a\\\\x1B"},
  };
  for (const auto& c : cases) EXPECT_EQ(escape_controls(c.in), c.out) << c.name;
}

TEST(RenderTest, JsonKeepsTheKindOfEachValue) {
  Map map;
  map.set("text", "3");
  map.set("int", 3);
  map.set("real", 2.0);
  map.set("bool", true);
  map.set("none", Value());
  map.set("list", List{Value("a"), Value(1)});
  CookieTable cookies;
  cookies["site.test"]["/"]["sid"] = Cookie{"sid", "v", "site.test", "/", false, true, 0};
  map.set("cookies", cookies);
  EXPECT_EQ(dump_json(to_json(map)),
            R"({"text":"3","int":3,"real":2.0,"bool":true,"none":null,"list":["a",1],)"
            R"("cookies":{"site.test":{"/":{"sid":{"value":"v","domain":"site.test","path":"/",)"
            R"("secure":false,"http_only":true,"expires":0}}}}})");
  EXPECT_EQ(dump_json(to_json(Value("a\x1b\xff"))), "\"a\\u001b\xef\xbf\xbd\"");
}

}  // namespace
}  // namespace audit::host
