/*
 * Tests the settings module: its defaults, a JSON file overlaid on them, rejected input and
 * mistyped reads, and whole snapshots under concurrent updates.
 */
#include "platform/config/config.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <thread>

namespace audit::config {
namespace {

class ConfigTest : public ::testing::Test {
 protected:
  // Restores the defaults after each test, since settings are process-wide and later tests read
  // them.
  void TearDown() override { set(defaults()); }
};

TEST_F(ConfigTest, DefaultsSwitchServicesOffAndShipNoSecrets) {
  for (const char* key : {"ALEXA_API", "FACEBOOK_API", "TWITTER_API", "PLUSONE_API", "PAGERANK_API",
                          "GEOLOCATION_HOST", "IPINFODB_KEY", "MOZ_API", "MOZ_ACCESS_ID",
                          "MOZ_SECRET_KEY", "WHOIS_SERVER"}) {
    EXPECT_EQ(text(key), "") << key;
  }
  EXPECT_FALSE(text_list("USERAGENTS").empty());
  EXPECT_EQ(integer("HTTP_CONNECT_TIMEOUT"), 10);
  EXPECT_EQ(integer("HTTP_TIMEOUT"), 60);
  EXPECT_EQ(integer("HTTP_MAX_BODY"), 16777216);
  EXPECT_EQ(integer("HTTP_COMPANION_TIMEOUT"), 10);
  EXPECT_FALSE(boolean("RESOLVE_ONLY"));
}

TEST_F(ConfigTest, JsonOverlaysDefaultsAndKeepsKinds) {
  std::string path = ::testing::TempDir() + "/settings.json";
  // The file holds one key of each kind: a text, an integer, a list, a boolean and a real.
  std::ofstream(path) << R"({"ALEXA_API": "http://rank.test/?url=", "HTTP_TIMEOUT": 5,
                           "RESOLVE": ["site.test:80:127.0.0.1"], "RESOLVE_ONLY": true,
                           "EXTRA": 2.0})";
  load_file(path);
  EXPECT_EQ(text("ALEXA_API"), "http://rank.test/?url=");
  EXPECT_EQ(integer("HTTP_TIMEOUT"), 5);
  EXPECT_EQ(text_list("RESOLVE"), std::vector<std::string>{"site.test:80:127.0.0.1"});
  EXPECT_TRUE(boolean("RESOLVE_ONLY"));
  EXPECT_TRUE(value("EXTRA").is_real()) << "a JSON real stays a real";
  EXPECT_EQ(integer("MAIN_KEYWORDS_NUMBER"), 10) << "absent keys keep their defaults";
  std::remove(path.c_str());
}

TEST_F(ConfigTest, BadInputAndMistypedKeysFail) {
  struct {
    const char* name;
    std::string json;
  } bad[] = {{"not json", "{"}, {"not an object", "[1, 2]"}};
  for (const auto& c : bad) EXPECT_THROW(parse_json(c.json), ConfigError) << c.name;
  EXPECT_THROW(load_file("/nonexistent/settings.json"), ConfigError);

  // With VERSION set to an integer, both text and text_list reads of it are mistyped and throw
  // ConfigError.
  update({{"VERSION", 3}});
  EXPECT_THROW(text("VERSION"), ConfigError);
  EXPECT_THROW(integer("NO_SUCH_KEY"), ConfigError);
  EXPECT_THROW(text_list("VERSION"), ConfigError);
}

TEST_F(ConfigTest, ReadersSeeWholeSnapshotsWhileSettingsChange) {
  // Both keys start equal, and each update writes the same value to both. A snapshot whose two
  // values differ would therefore show a torn update.
  update({{"HTTP_TIMEOUT", -1}, {"HTTP_CONNECT_TIMEOUT", -1}});
  std::thread writer([] {
    for (int i = 0; i < 500; ++i) update({{"HTTP_TIMEOUT", i}, {"HTTP_CONNECT_TIMEOUT", i}});
  });
  for (int i = 0; i < 500; ++i) {
    auto snap = snapshot();
    // One snapshot pointer serves both reads, so an update between them cannot mix versions.
    EXPECT_EQ(snap->at("HTTP_TIMEOUT"), snap->at("HTTP_CONNECT_TIMEOUT"));
  }
  writer.join();
}

}  // namespace
}  // namespace audit::config
