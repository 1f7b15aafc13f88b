// Drives the siteaudit program against the loopback fixture site.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "host/render.h"
#include "pageProbe/testing/fixture_site.h"
#include "platform/config/config.h"

namespace audit::host {
namespace {

using testing::FixtureSite;
using testing::ScriptedReply;

struct Outcome {
  int status = -1;
  std::string out, err;
};

std::string slurp(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream s;
  s << file.rdbuf();
  return s.str();
}

class SiteauditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = ::testing::TempDir() + "siteaudit_" + std::to_string(getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // The fixture's settings, as the program reads them from a file.
    std::ofstream(dir_ + ".json") << dump_json(to_json(Value(*config::snapshot())));
  }

  Outcome siteaudit(const std::string& args) {
    std::string command = std::string(SITEAUDIT_BIN) + " " + args + " 2>" + dir_ + ".err";
    Outcome run;
    FILE* pipe = popen(command.c_str(), "r");
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) run.out.append(buf, n);
    int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.err = slurp(dir_ + ".err");
    return run;
  }

  std::string config_arg() const { return "--config " + dir_ + ".json"; }

  FixtureSite site;  // before SetUp reads the settings
  std::string dir_;
};

TEST_F(SiteauditTest, JsonHoldsEverySectionWithKindsKept) {
  Outcome run = siteaudit("page --json " + config_arg() + " " + site.url());
  ASSERT_EQ(run.status, 0) << run.err;
  auto json = nlohmann::ordered_json::parse(run.out);  // nothing else on stdout
  std::vector<std::string> keys;
  for (const auto& item : json.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"url", "outcome", "status_code", "error", "redirect_to",
                                            "statuses", "sections", "response_headers", "hints",
                                            "details"}));
  EXPECT_EQ(json["outcome"], "done");
  EXPECT_EQ(json["statuses"].size(), 10u);
  EXPECT_EQ(json["statuses"].back(), "DONE !!!");
  struct {
    const char* section;
    size_t labels;
  } sizes[] = {{"basicseo", 12}, {"analyse", 13},   {"links", 10},
               {"stats", 15},    {"usability", 10}, {"tech", 7}};
  for (const auto& s : sizes) {
    EXPECT_EQ(json["sections"][s.section].size(), s.labels) << s.section;
    EXPECT_TRUE(json["hints"][s.section].is_array()) << s.section;
  }
  const auto& stats = json["sections"]["stats"];
  EXPECT_EQ(stats["Pagerank"], "3");
  EXPECT_TRUE(stats["Twitter"].is_number_integer());
  EXPECT_TRUE(stats["Google +1 count"].is_number_float());
  EXPECT_TRUE(json["sections"]["basicseo"]["Friendly url"].is_boolean());
  EXPECT_TRUE(json["sections"]["tech"]["Cookies"].is_object());
  EXPECT_EQ(json["response_headers"]["Content-Type"], "text/html; charset=utf-8");
  EXPECT_EQ(json["details"]["bolds"]["strong_count"], 1);
  EXPECT_EQ(json["details"]["images"]["images_alt"]["/a.png"], "first");
}

TEST_F(SiteauditTest, ReportEscapesPageTextAndTextModeEscapesControls) {
  site.set("/", ScriptedReply{200,
                              "",
                              {{"Content-Type", "text/html; charset=utf-8"}},
                              "<html><head><title>&lt;script&gt;alert(1)&lt;/script&gt;"
                              "</title></head><body><p>Some words on a page.</p></body></html>"});
  // The robots file's sitemap line reaches the output byte for byte.
  site.set("/robots.txt", ScriptedReply{200, "", {}, "Sitemap: /s.xml\x1b[2J\x9b"});
  const std::string report = dir_ + ".html";
  Outcome run = siteaudit("page " + config_arg() + " --report " + report + " " + site.url());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.find('\x1b'), std::string::npos);
  EXPECT_NE(run.out.find("Sitemap: Sitemap: /s.xml\\x1B[2J\\x9B\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Meta title: <script>alert(1)</script>\n"), std::string::npos);
  // Progress goes to a terminal only, never into the data.
  EXPECT_EQ((run.out + run.err).find("[DONE !!!]"), std::string::npos);
  std::string html = slurp(report);
  EXPECT_EQ(html.rfind("<meta charset=\"utf-8\">", 0), 0u);
  EXPECT_NE(html.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  EXPECT_EQ(html.find("<script>"), std::string::npos);
}

TEST_F(SiteauditTest, ExitStatusTellsHowTheAuditEnded) {
  site.set("/moved", ScriptedReply{301, "", {{"Location", "http://site.test/new"}}, ""});
  std::ofstream(dir_ + ".noagents.json") << R"({"USERAGENTS": []})";
  struct {
    const char* name;
    std::string args;
    int status;
    const char* message;
  } cases[] = {
      {"done", "page " + config_arg() + " " + site.url(), 0, ""},
      {"url error", "page " + config_arg() + " http://nowhere.test/", 2, "could not fetch"},
      {"url error, password masked", "page " + config_arg() + " http://alice:s3cret@nowhere.test/",
       2, "could not fetch http://alice:***@nowhere.test/"},
      {"redirect", "page " + config_arg() + " " + site.url("/moved"), 3,
       "audit its target instead: http://site.test/new"},
      {"usage", "page", 64, "usage:"},
      {"settings file missing", "page --config /nonexistent.json http://site.test/", 78,
       "settings"},
      {"no user agents", "page --config " + dir_ + ".noagents.json http://site.test/", 78,
       "settings"},
  };
  for (const auto& c : cases) {
    Outcome run = siteaudit(c.args);
    EXPECT_EQ(run.status, c.status) << c.name << ": " << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.name << ": " << run.err;
    EXPECT_EQ((run.out + run.err).find("s3cret"), std::string::npos) << c.name << ": " << run.err;
  }
}

}  // namespace
}  // namespace audit::host
