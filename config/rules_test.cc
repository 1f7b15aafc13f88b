// Every setting's kind and range, as a settings file gives them.
#include <gtest/gtest.h>

#include "common/text.h"
#include "config/config.h"

namespace audit::config {
namespace {

// One setting, as the JSON text of a settings file.
Map setting(const std::string& key, const std::string& json_value) {
  return parse_json("{\"" + key + "\": " + json_value + "}");
}

TEST(SettingRulesTest, AcceptsEveryFormTheProgramUses) {
  const struct {
    const char* key;
    const char* value;
  } cases[] = {
      {"HTTP_TIMEOUT", "1"},
      {"HTTP_CONNECT_TIMEOUT", "86400"},
      {"HTTP_MAX_BODY", "1073741824"},
      {"MAIN_KEYWORDS_NUMBER", "0"},
      {"RESOLVE_ONLY", "false"},
      {"ALEXA_API", R"("")"},
      {"ALEXA_API", R"("HTTPS://rank.test:8443/data?cli=10&url=")"},
      {"TWITTER_API", R"("http://user:pass@127.0.0.1/count?url=")"},
      {"PLUSONE_API", R"("http://[::1]:8080")"},
      {"MOZ_API", R"("http://127.0.0.1:9/ls")"},  // its client refuses plain http itself
      {"GEOLOCATION_HOST", R"("geo.test:8443")"},
      {"GEOLOCATION_HOST", R"("[::1]")"},
      {"WHOIS_SERVER", R"("whois.test.")"},
      {"WHOIS_SERVER", R"("127.0.0.1")"},
      {"IPINFODB_KEY", R"("0a1B-2.c_~")"},
      {"USERAGENTS", R"j(["Mozilla/5.0 (X11; Linux x86_64)"])j"},
      {"DOCS_FORMATS", "[]"},
      {"BAD_URL_CHARS", R"([" ", "%20"])"},
      {"RESOLVE", R"(["+site.test:443:127.0.0.1", "v6.test:80:[::1],127.0.0.2", "a.test:1:::1"])"},
      // Host names as people write them: in Unicode, and fully qualified.
      {"RESOLVE", R"(["b\u00fccher.test:80:127.0.0.1", "site.test.:80:127.0.0.1"])"},
      {"CA_FILE", R"("")"},
      {"VERSION", R"("2.0 \u0007")"},  // shown in the report only
  };
  for (const auto& c : cases) {
    std::vector<std::string> warnings;
    EXPECT_NO_THROW(warnings = check(setting(c.key, c.value))) << c.key << " " << c.value;
    EXPECT_TRUE(warnings.empty()) << c.key;
  }
  EXPECT_TRUE(check(defaults()).empty()) << "every default is known and valid";
}

// The message names the key and what it expects; a text's value never shows
// (every text below holds "s3cret"), since some settings are secrets.
TEST(SettingRulesTest, RefusesWrongKindsAndRangesNamingTheKey) {
  const struct {
    const char* key;
    const char* value;
    const char* message;  // after "setting KEY: expected "
  } cases[] = {
      {"HTTP_MAX_BODY", "-1", "an integer from 1 to 1073741824, got -1"},
      {"HTTP_MAX_BODY", "18446744073709551615",
       "an integer from 1 to 1073741824, got 1.84467440737e+19"},
      {"HTTP_MAX_BODY", "1073741825", "an integer from 1 to 1073741824, got 1073741825"},
      {"HTTP_TIMEOUT", "1e10", "an integer from 1 to 86400, got 10000000000.0"},
      {"HTTP_TIMEOUT", "0", "an integer from 1 to 86400, got 0"},
      {"HTTP_CONNECT_TIMEOUT", R"("10")", "an integer from 1 to 86400, got a text"},
      {"HTTP_COMPANION_TIMEOUT", "2.5", "an integer from 1 to 86400, got 2.5"},
      {"MAIN_KEYWORDS_NUMBER", "-3", "an integer from 0 to 1000, got -3"},
      {"MAIN_KEYWORDS_NUMBER", "null", "an integer from 0 to 1000, got null"},
      {"RESOLVE_ONLY", R"("yes")", "true or false, got a text"},
      {"RESOLVE_ONLY", "1", "true or false, got 1"},
      {"USERAGENTS", "[]",
       "a non-empty list, each entry a non-empty text without control characters, got an empty "
       "list"},
      {"USERAGENTS", R"(["UA/1", "s3cret\r\nX-Injected: 1"])",
       "a non-empty list, each entry a non-empty text without control characters, got entry 2 of "
       "2: a text holding a control character"},
      {"USERAGENTS", R"(["UA/1", ""])",
       "a non-empty list, each entry a non-empty text without control characters, got entry 2 of "
       "2: an empty text"},
      {"DOCS_FORMATS", R"([".pdf", 3])",
       "a list, each entry a non-empty text, got entry 2 of 2: "
       "an integer"},
      {"MULTIMEDIA_FORMATS", R"(".mp3")", "a list, each entry a non-empty text, got a text"},
      {"BAD_URL_CHARS", R"(["_", ""])",
       "a list, each entry a non-empty text, got entry 2 of 2: "
       "an empty text"},
      {"PLUSONE_KEY", R"("s3cret\n")",
       "a text without control characters, got a text holding a control character"},
      {"MOZ_ACCESS_ID", R"("s3cret\u0000")",
       "a text without control characters, got a text holding a control character"},
      {"MOZ_SECRET_KEY", "12345", "a text without control characters, got an integer"},
      {"CA_FILE", "[]", "a text without control characters, got an empty list"},
      {"VERSION", "{}", "a text, got an object"},
      {"ALEXA_API", R"("rank.test/?s3cret=")",
       "empty or an absolute http or https address, got a text that does not start with http:// "
       "or https://"},
      {"TWITTER_API", R"("ftp://s3cret.test/")",
       "empty or an absolute http or https address, got a text that does not start with http:// "
       "or https://"},
      {"FACEBOOK_API", R"("http:///s3cret")",
       "empty or an absolute http or https address, got an address without a host"},
      {"PLUSONE_API", R"("http://s3cret.test:0/")",
       "empty or an absolute http or https address, got a text whose port is not from 1 to "
       "65535"},
      {"PAGERANK_API", R"("http://s3cret test/")",
       "empty or an absolute http or https address, got an address holding a blank"},
      {"MOZ_API", R"("https://u:s3cret@[::1/x")",
       "empty or an absolute http or https address, got a text whose host is not a host name"},
      {"MOZ_API", R"("https://s3cret.test/\r\nX: 1")",
       "empty or an absolute http or https address, got a text holding a control character"},
      {"GEOLOCATION_HOST", R"("s3cret.test/v3")",
       "empty or a host name with an optional port, got a text whose host is not a host name"},
      {"GEOLOCATION_HOST", R"("s3cret.test:99999")",
       "empty or a host name with an optional port, got a text whose port is not from 1 to "
       "65535"},
      {"WHOIS_SERVER", R"("s3cret.test:43")",
       "empty or a host name, got a text that is not a host name"},
      {"HELP_SITE_HOST", R"("")", "a non-empty host name, got an empty text"},
      {"EXAMPLE_DOMAIN", R"("256.1.1.1")",
       "a non-empty host name, got a text that is not a "
       "host name"},
      {"IPINFODB_KEY", R"("s3cret&ip=1")",
       "empty or a text of letters, digits, '-', '.', '_' and '~', got a text holding other "
       "characters"},
      {"RESOLVE", R"(["site.test:80"])",
       "a list, each entry a \"host:port:address\" text, got entry 1 of 1: a text that is not "
       "host:port:address"},
      {"RESOLVE", R"(["site.test:80:127.0.0.1", "site.test:http:127.0.0.1"])",
       "a list, each entry a \"host:port:address\" text, got entry 2 of 2: a pin whose port is "
       "not from 1 to 65535"},
      {"RESOLVE", R"(["site.test:80:localhost"])",
       "a list, each entry a \"host:port:address\" text, got entry 1 of 1: a pin whose address "
       "is not an IP address"},
      {"RESOLVE", R"([":80:127.0.0.1"])",
       "a list, each entry a \"host:port:address\" text, got entry 1 of 1: a pin whose host is "
       "not a host name"},
      {"RESOLVE", R"(["site.test..:80:127.0.0.1"])",
       "a list, each entry a \"host:port:address\" text, got entry 1 of 1: a pin whose host is "
       "not a host name"},
      {"RESOLVE", R"(["a b.test:80:127.0.0.1"])",
       "a list, each entry a \"host:port:address\" text, got entry 1 of 1: a pin whose host is "
       "not a host name"},
  };
  for (const auto& c : cases) {
    try {
      check(setting(c.key, c.value));
      ADD_FAILURE() << c.key << " " << c.value << ": accepted";
    } catch (const ConfigError& e) {
      EXPECT_EQ(std::string(e.what()), "setting " + std::string(c.key) + ": expected " + c.message)
          << c.value;
      EXPECT_FALSE(contains(e.what(), "s3cret")) << c.key << " " << c.value;
      EXPECT_FALSE(contains(e.what(), "12345")) << c.key << " " << c.value;
    }
  }
}

TEST(SettingRulesTest, UnknownKeysWarnAndSuggestTheNearestKey) {
  const struct {
    const char* key;
    const char* warning;
  } cases[] = {
      {"HTTP_TIMOUT", "unknown setting HTTP_TIMOUT has no effect (did you mean HTTP_TIMEOUT?)"},
      {"resolve_only", "unknown setting resolve_only has no effect (did you mean RESOLVE_ONLY?)"},
      {"COLOUR", "unknown setting COLOUR has no effect"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(check(setting(c.key, "1")), std::vector<std::string>{c.warning}) << c.key;
  }
}

}  // namespace
}  // namespace audit::config
