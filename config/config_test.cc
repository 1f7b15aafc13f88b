#include "config/config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <thread>

#include "common/text.h"

namespace audit::config {
namespace {

class ConfigTest : public ::testing::Test {
 protected:
  void TearDown() override {
    set(defaults());
    for (const std::string& path : written_) std::remove(path.c_str());
  }

  // A settings file holding `text`.
  std::string file(const std::string& name, const std::string& text) {
    std::string path =
        ::testing::TempDir() + "config_test_" + std::to_string(getpid()) + "_" + name;
    std::ofstream(path, std::ios::binary) << text;
    written_.push_back(path);
    return path;
  }

 private:
  std::vector<std::string> written_;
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
  const std::string path = file("overlay.json", R"({"ALEXA_API": "http://rank.test/?url=",
      "HTTP_TIMEOUT": 5, "RESOLVE": ["site.test:80:127.0.0.1"], "RESOLVE_ONLY": true,
      "EXTRA": 2.0})");
  EXPECT_EQ(load_file(path),
            std::vector<std::string>{path + ": unknown setting EXTRA has no effect"});
  EXPECT_EQ(text("ALEXA_API"), "http://rank.test/?url=");
  EXPECT_EQ(integer("HTTP_TIMEOUT"), 5);
  EXPECT_EQ(text_list("RESOLVE"), std::vector<std::string>{"site.test:80:127.0.0.1"});
  EXPECT_TRUE(boolean("RESOLVE_ONLY"));
  EXPECT_TRUE(value("EXTRA").is_real()) << "a JSON real stays a real";
  EXPECT_EQ(integer("MAIN_KEYWORDS_NUMBER"), 10) << "absent keys keep their defaults";
}

std::string nested(int levels) {
  return "{\"NESTED\": " + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
}

// A file is read up to 1 MiB and 64 levels; what cannot be read says why,
// names the file and leaves the settings as they were.
TEST_F(ConfigTest, FilesAreReadWithinLimits) {
  const std::string padded = R"({"HTTP_TIMEOUT": 7})";
  const std::string full = padded + std::string(kMaxFileBytes - padded.size(), ' ');
  const struct {
    std::string path;
    std::string message;  // after "<path>: "
  } refused[] = {
      {"/nonexistent/settings.json", "cannot read: No such file or directory"},
      {::testing::TempDir(), "cannot read: Is a directory"},
      {"/proc/self/mem", "cannot read: Input/output error"},  // opens, fails to read
      {"/dev/zero", "larger than 1048576 bytes (1 MiB)"},
      {file("over.json", full + " "), "larger than 1048576 bytes (1 MiB)"},
      {file("deep65.json", nested(65)), "nested deeper than 64 levels"},
      {file("deep20000.json", nested(20000)), "nested deeper than 64 levels"},
      {file("array.json", "[1]"), "not a JSON object"},
      {file("truncated.json", "{"),
       "not valid JSON (parse error at line 1, column 2: syntax error while parsing object key - "
       "unexpected end of input; expected string literal)"},
      // The parser would quote the text it stopped in: a secret.
      {file("raw.json", "{\"MOZ_SECRET_KEY\": \"s3cret\x01\"}"),
       "not valid JSON (parse error at line 1, column 27: syntax error while parsing value - "
       "invalid string: control character U+0001 (SOH) must be escaped to \\u0001)"},
      {file("huge.json", R"({"HTTP_TIMEOUT": 1e999})"), "not valid JSON (a number out of range)"},
      {file("wrong.json", R"({"HTTP_MAX_BODY": -1})"),
       "setting HTTP_MAX_BODY: expected an integer from 1 to 1073741824, got -1"},
  };
  update({{"HTTP_TIMEOUT", 3}});
  for (const auto& c : refused) {
    try {
      load_file(c.path);
      ADD_FAILURE() << c.path << ": loaded";
    } catch (const ConfigError& e) {
      EXPECT_EQ(std::string(e.what()), c.path + ": " + c.message);
    }
    EXPECT_EQ(integer("HTTP_TIMEOUT"), 3) << c.path;
  }

  EXPECT_TRUE(load_file(file("full.json", full)).empty());
  EXPECT_EQ(integer("HTTP_TIMEOUT"), 7) << "exactly 1 MiB is read";
  EXPECT_EQ(load_file(file("deep64.json", nested(64))).size(), 1u) << "64 levels are read";
}

TEST_F(ConfigTest, UnreadableFileGivesTheSystemsReason) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads any file";
  const std::string path = file("unreadable.json", "{}");
  chmod(path.c_str(), 0);
  try {
    load_file(path);
    ADD_FAILURE() << "loaded";
  } catch (const ConfigError& e) {
    EXPECT_EQ(std::string(e.what()), path + ": cannot read: Permission denied");
  }
}

// Tests and hosts that set settings get the file's checks; only set() takes
// a map unchecked, so the readers' own refusals stay testable.
TEST_F(ConfigTest, SettersCheckAndReadersRefuseWrongKinds) {
  update({{"HTTP_TIMEOUT", 3}});
  EXPECT_THROW(update({{"HTTP_TIMEOUT", -1}}), ConfigError);
  EXPECT_THROW(set_with_defaults({{"RESOLVE_ONLY", "yes"}}), ConfigError);
  EXPECT_EQ(integer("HTTP_TIMEOUT"), 3) << "a refused change changes nothing";
  EXPECT_FALSE(boolean("RESOLVE_ONLY"));
  EXPECT_EQ(set_with_defaults({{"HTTP_TIMOUT", 5}}),
            std::vector<std::string>{
                "unknown setting HTTP_TIMOUT has no effect (did you mean HTTP_TIMEOUT?)"});

  Map wrong = defaults();
  wrong.set("VERSION", 3);
  set(wrong);
  EXPECT_THROW(text("VERSION"), ConfigError);
  EXPECT_THROW(text_list("VERSION"), ConfigError);
  EXPECT_THROW(integer("NO_SUCH_KEY"), ConfigError);
}

TEST_F(ConfigTest, ReadersSeeWholeSnapshotsWhileSettingsChange) {
  update({{"HTTP_TIMEOUT", 1}, {"HTTP_CONNECT_TIMEOUT", 1}});
  std::thread writer([] {
    for (int i = 1; i <= 500; ++i) update({{"HTTP_TIMEOUT", i}, {"HTTP_CONNECT_TIMEOUT", i}});
  });
  for (int i = 0; i < 500; ++i) {
    auto snap = snapshot();
    EXPECT_EQ(snap->at("HTTP_TIMEOUT"), snap->at("HTTP_CONNECT_TIMEOUT"));
  }
  writer.join();
}

}  // namespace
}  // namespace audit::config
