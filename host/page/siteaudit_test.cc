// Drives the siteaudit program against the loopback fixture site.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "common/text.h"
#include "config/config.h"
#include "host/kit/render.h"
#include "pageProbe/testing/fixture_site.h"
#include "tests/support/fifo_reader.h"
#include "tests/support/program_run.h"
#include "tests/support/refused_threads.h"

extern char** environ;

namespace audit::host {
namespace {

using Json = nlohmann::ordered_json;
using testing::FixtureSite;
using testing::ScriptedReply;
using testing::TestServer;

using Outcome = testing::ProgramRun;
using testing::shell_word;
using testing::slurp;

bool has(const std::string& text, const std::string& piece) {
  return text.find(piece) != std::string::npos;
}

class SiteauditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = ::testing::TempDir() + "siteaudit_" + std::to_string(getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Runs the program through the shell, so `args` may end in redirections.
  Outcome siteaudit(const std::string& args) {
    return testing::run_program(shell_word(SITEAUDIT_BIN) + " " + args, dir_ + "/err");
  }

  // The fixture's settings with `overrides`, as the program reads them from
  // a file: "--config FILE".
  std::string config_arg(const Map& overrides = {}) {
    Map settings = *config::snapshot();
    for (const auto& [key, value] : overrides) settings.set(key, value);
    const std::string path = dir_ + "/settings" + std::to_string(++configs_) + ".json";
    std::ofstream(path) << dump_json(to_json(Value(settings)));
    return "--config " + shell_word(path);
  }

  FixtureSite site;  // before the settings are read
  std::string dir_;
  int configs_ = 0;
};

TEST_F(SiteauditTest, JsonHoldsEverySectionWithKindsKept) {
  site.set("/",
           ScriptedReply{200,
                         "",
                         {{"Content-Type", "text/html; charset=utf-8"},
                          {"Set-Cookie", "sid=abc; Path=/"},
                          {"Set-Cookie", "keep=1; Path=/; Expires=Wed, 21 Oct 2037 07:28:00 GMT"},
                          {"X-Page", "del\x7f"}},
                         site.page_text() + "<p>c1 \xc2\x9b</p>"});
  Outcome run = siteaudit("page --json " + config_arg() + " " + site.url());
  ASSERT_EQ(run.status, 0) << run.err;
  const Json json = Json::parse(run.out);  // nothing else on stdout
  std::vector<std::string> keys;
  for (const auto& item : json.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"url", "outcome", "status_code", "error", "redirect_to",
                                            "statuses", "sections", "response_headers", "hints",
                                            "details"}));
  EXPECT_EQ(json["outcome"], "done");
  EXPECT_EQ(json["status_code"], 200);
  EXPECT_TRUE(json["error"].is_null());
  EXPECT_TRUE(json["redirect_to"].is_null());
  EXPECT_EQ(json["statuses"].size(), 10u);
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
  EXPECT_TRUE(json["sections"]["analyse"]["Readability (EN)"].is_number_float());
  EXPECT_TRUE(json["sections"]["basicseo"]["Friendly url"].is_boolean());
  const auto& cookies = json["sections"]["tech"]["Cookies"];
  ASSERT_TRUE(cookies.is_object());
  const auto& jar = cookies.begin().value()["/"];
  EXPECT_TRUE(jar["sid"]["expires"].is_null()) << "a session cookie has no expiry";
  EXPECT_EQ(jar["keep"]["expires"], 2139722880);
  EXPECT_EQ(json["response_headers"]["Content-Type"], "text/html; charset=utf-8");
  // A repeated header is the list of its values: cookie dates hold commas.
  EXPECT_EQ(
      json["response_headers"]["Set-Cookie"],
      Json::array({"sid=abc; Path=/", "keep=1; Path=/; Expires=Wed, 21 Oct 2037 07:28:00 GMT"}));
  EXPECT_EQ(json["details"]["bolds"]["strong_count"], 1);
  EXPECT_EQ(json["details"]["images"]["images_alt"]["/a.png"], "first");
  // DEL and C1 from the reply and the page travel escaped.
  EXPECT_TRUE(has(run.out, R"("del\u007f")")) << run.out.substr(0, 2000);
  EXPECT_FALSE(has(run.out, "\x7f"));
  EXPECT_FALSE(has(run.out, "\xc2\x9b"));
}

// The root typed without its "/" is the root its canonical names; any
// other path keeps its own form.
TEST_F(SiteauditTest, TheRootTypedWithoutItsSlashMatchesItsCanonical) {
  const std::string host = "site.test:" + std::to_string(site.server.port());
  auto page = [](const std::string& canonical) {
    return ScriptedReply{200,
                         "",
                         {{"Content-Type", "text/html"}},
                         "<html><head><title>Root</title><link rel=\"canonical\" href=\"" +
                             canonical + "\"></head><body><p>Words.</p></body></html>"};
  };
  struct {
    std::string typed;
    std::string canonical;
    std::string audited;
    bool match;
  } cases[] = {
      {host, "http://" + host + "/", "http://" + host + "/", true},
      {"http://" + host, "http://" + host + "/", "http://" + host + "/", true},
      {"http://" + host + "/", "http://" + host, "http://" + host + "/", true},
      {"http://" + host + "/a", "http://" + host + "/a/", "http://" + host + "/a", false},
  };
  const std::string config = config_arg();
  for (const auto& c : cases) {
    site.set("/", page(c.canonical));
    site.set("/a", page(c.canonical));
    const Outcome run = siteaudit("page --json " + config + " " + c.typed);
    ASSERT_EQ(run.status, 0) << c.typed << ": " << run.err;
    const Json json = Json::parse(run.out);
    EXPECT_EQ(json["url"], c.audited) << c.typed;
    EXPECT_EQ(json["sections"]["basicseo"]["Canonical match"], c.match) << c.typed;
    EXPECT_EQ(has(run.out, "it's not the same as target url"), !c.match) << c.typed;
  }
}

// A canonical written relative names the address it resolves to against
// the page (its <base href> honoured), as a link does; it is shown as
// written.
TEST_F(SiteauditTest, ARelativeCanonicalNamesTheAddressItResolvesTo) {
  struct {
    const char* base;  // the page's <base href>, "" for none
    const char* canonical;
    const char* path;
    bool match;
  } cases[] = {
      {"", "/guide.html", "/guide.html", true},
      {"", "guide.html", "/guide.html", true},
      {"", "//site.test:PORT/guide.html", "/guide.html", true},
      {"", "/other.html", "/guide.html", false},
      {"/docs/", "guide.html", "/docs/guide.html", true},
      {"/docs/", "guide.html", "/guide.html", false},
  };
  const std::string config = config_arg();
  for (const auto& c : cases) {
    const std::string canonical =
        replace_all(c.canonical, "PORT", std::to_string(site.server.port()));
    const std::string base = *c.base ? std::string("<base href=\"") + c.base + "\">" : "";
    site.set(c.path, ScriptedReply{200,
                                   "",
                                   {{"Content-Type", "text/html"}},
                                   "<html><head><title>Guide</title>" + base +
                                       "<link rel=\"canonical\" href=\"" + canonical +
                                       "\"></head><body><p>Words.</p></body></html>"});
    const Outcome run = siteaudit("page --json " + config + " " + site.url(c.path));
    ASSERT_EQ(run.status, 0) << c.canonical << ": " << run.err;
    const Json json = Json::parse(run.out);
    EXPECT_EQ(json["sections"]["basicseo"]["Canonical"], canonical) << c.canonical;
    EXPECT_EQ(json["sections"]["basicseo"]["Canonical match"], c.match)
        << c.base << " " << c.canonical << " on " << c.path;
    EXPECT_EQ(has(run.out, "it's not the same as target url"), !c.match) << c.canonical;
  }
}

// A backslash before the query of a link is a slash, as browsers read it:
// "\" is the root and "\docs\a.html" is "/docs/a.html".
TEST_F(SiteauditTest, BackslashesInLinksAreSlashes) {
  site.set("/", ScriptedReply{200,
                              "",
                              {{"Content-Type", "text/html"}},
                              R"(<html><head><title>Links</title></head><body>)"
                              R"(<a href="\">home</a><a href="\docs\a.html">doc</a>)"
                              R"(<a href="/docs/a.html?q=\">query</a></body></html>)"});
  const Outcome run = siteaudit("page --json " + config_arg() + " " + site.url("/"));
  ASSERT_EQ(run.status, 0) << run.err;
  const Json json = Json::parse(run.out);
  EXPECT_EQ(json["details"]["internal_links"],
            Json({site.url("/"), site.url("/docs/a.html"), site.url("/docs/a.html?q=\\")}));
}

// RESOLVE pins and addresses name hosts as people write them: in Unicode,
// in capitals and fully qualified ("site.test."); all compare in the host's
// one form.
TEST_F(SiteauditTest, PinsAndAddressesNameHostsAsPeopleWriteThem) {
  const std::string port = std::to_string(site.server.port());
  const std::vector<std::string> idna_pins = {"xn--bcher-kva.test:" + port + ":127.0.0.1",
                                              "www.xn--bcher-kva.test:" + port + ":127.0.0.1"};
  struct {
    const char* name;
    std::vector<std::string> pins;  // besides the fixture's
    std::string address;
    std::string audited;  // the address the audit names
  } cases[] = {
      {"a pin in Unicode",
       {"b\303\274cher.test:" + port + ":127.0.0.1",
        "www.b\303\274cher.test:" + port + ":127.0.0.1"},
       "http://xn--bcher-kva.test:" + port + "/",
       "http://xn--bcher-kva.test:" + port + "/"},
      {"an address in Unicode capitals", idna_pins, "B\303\234CHER.Test:" + port,
       "http://b\303\274cher.test:" + port + "/"},
      {"an address fully qualified",
       {},
       "http://site.test.:" + port + "/",
       "http://site.test.:" + port + "/"},
      {"a pin fully qualified",
       {"other.test.:" + port + ":127.0.0.1", "www.other.test.:" + port + ":127.0.0.1"},
       "http://other.test:" + port + "/",
       "http://other.test:" + port + "/"},
  };
  site.set("/", ScriptedReply{200,
                              "",
                              {{"Content-Type", "text/html"}},
                              "<html><head><title>Pinned</title></head><body></body></html>"});
  for (const auto& c : cases) {
    List pins = config::snapshot()->find("RESOLVE")->as_list();
    for (const std::string& pin : c.pins) pins.emplace_back(pin);
    const Outcome run =
        siteaudit("page --json " + config_arg({{"RESOLVE", pins}}) + " " + c.address);
    EXPECT_EQ(run.status, 0) << c.name << ": " << run.err;
    EXPECT_TRUE(has(run.out, "\"Pinned\"")) << c.name << ": " << run.out.substr(0, 300);
    EXPECT_TRUE(has(run.out, "\"url\":\"" + c.audited + "\""))
        << c.name << ": " << run.out.substr(0, 300);
  }
}

TEST_F(SiteauditTest, TextShowsTheStatusHeadingsPerLineAndAReadableScore) {
  struct {
    const char* name;
    int status;
  } cases[] = {{"found", 200}, {"not found, still audited", 404}};
  for (const auto& c : cases) {
    site.set("/", ScriptedReply{c.status,
                                "",
                                {{"Content-Type", "text/html; charset=utf-8"}},
                                "<html><head><title>T</title></head><body><h1>One</h1>"
                                "<h1>Two parts</h1><p>Plain words. More words here.</p>"
                                "</body></html>"});
    const std::string code = std::to_string(c.status);
    Outcome text = siteaudit("page " + config_arg() + " " + site.url());
    ASSERT_EQ(text.status, 0) << c.name << ": " << text.err;
    EXPECT_EQ(text.out.rfind("Status: " + code + "\nBasic SEO\n", 0), 0u) << c.name << text.out;
    EXPECT_TRUE(has(text.out, "  Headers list (6)\n    H1:\n      One\n      Two parts\n    H2:\n"))
        << c.name << text.out;
    const size_t score = text.out.find("  Readability (EN): ");
    ASSERT_NE(score, std::string::npos) << c.name;
    const std::string value = text.out.substr(score + 20, text.out.find('\n', score) - score - 20);
    EXPECT_EQ(value.size(), 4u) << c.name << ": two decimals, not " << value;

    Outcome json = siteaudit("page --json " + config_arg() + " " + site.url());
    ASSERT_EQ(json.status, 0) << c.name << ": " << json.err;
    EXPECT_EQ(Json::parse(json.out)["status_code"], c.status) << c.name;
  }
}

TEST_F(SiteauditTest, ReportOpensWithTheAddressTimeAndStyleAndEscapesPageText) {
  site.set("/",
           ScriptedReply{200,
                         "",
                         {{"Content-Type", "text/html; charset=utf-8"}, {"X-Trick", "a\x1b[2Jb"}},
                         "<html><head><title>&lt;script&gt;alert(1)&lt;/script&gt;"
                         "</title></head><body><p>Some words on a page.</p></body></html>"});
  // The robots file's sitemap line reaches the output byte for byte.
  site.set("/robots.txt", ScriptedReply{200, "", {}, "Sitemap: /s.xml\x1b[2J\x9b"});
  const std::string report = dir_ + "/report.html";
  Outcome run =
      siteaudit("page " + config_arg() + " --report " + shell_word(report) + " " + site.url());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(has(run.out, "\x1b"));
  EXPECT_TRUE(has(run.out, "Sitemap: Sitemap: /s.xml\\x1B[2J\\x9B\n")) << run.out;
  EXPECT_TRUE(has(run.out, "Meta title: <script>alert(1)</script>\n"));
  EXPECT_TRUE(has(run.out, "    X-Trick: a\\x1B[2Jb\n"));

  const std::string html = slurp(report);
  std::istringstream lines(html);
  std::string first, second, third;
  std::getline(lines, first);
  std::getline(lines, second);
  std::getline(lines, third);
  EXPECT_EQ(first, "<meta charset=\"utf-8\">");
  EXPECT_EQ(second.rfind("<p class=\"audited\">Audit of " + site.url() + " on 20", 0), 0u)
      << second;
  EXPECT_TRUE(has(second, " UTC</p>")) << second;
  EXPECT_EQ(third.rfind("<style>", 0), 0u) << third;
  // The report text follows as the audit made it, its values escaped.
  EXPECT_TRUE(has(html, "</style>\n\n        <html>\n            <body>"));
  EXPECT_TRUE(has(html, "&lt;script&gt;alert(1)&lt;/script&gt;"));
  EXPECT_FALSE(has(html, "<script>"));
  EXPECT_TRUE(has(html, "<li>X-Trick: a\\x1B[2Jb</li>"));
  EXPECT_FALSE(has(html, "\x1b"));
  EXPECT_TRUE(std::filesystem::is_regular_file(report));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 3)
      << "report, settings and stderr: no temporary file left";
}

// A report path that names no regular file is never replaced: a link is
// followed and kept, a FIFO, a device or a descriptor's name is written
// through, and standard output's file keeps the text before the report.
TEST_F(SiteauditTest, AReportPathThatIsNoRegularFileIsNotReplaced) {
  namespace fs = std::filesystem;
  std::ofstream(dir_ + "/t.html") << "old";
  fs::create_symlink("t.html", dir_ + "/link.html");
  fs::create_symlink("new.html", dir_ + "/dangling.html");
  const testing::FifoReader fifo(dir_ + "/fifo.html");
  const std::string config = config_arg();
  const std::string head = "<meta charset=\"utf-8\">\n<p class=\"audited\">Audit of ";
  struct Case {
    const char* name;
    std::string report;     // --report's path
    std::string redirect;   // after the command
    std::string read_from;  // where the report lands; "" for the FIFO's reader or the device
    const char* starts;     // what it starts with there
  };
  std::vector<Case> cases = {
      {"a link to a file", dir_ + "/link.html", "", dir_ + "/t.html", ""},
      {"a link to no file yet", dir_ + "/dangling.html", "", dir_ + "/new.html", ""},
      {"a FIFO with a reader", dir_ + "/fifo.html", "", "", ""},
      {"a name under /dev/fd", "/dev/fd/3", " 3>" + shell_word(dir_ + "/fd3"), dir_ + "/fd3", ""},
      // Standard output's name under /proc, not /dev/stdout: a program that
      // replaced the name would replace the system's own when run as root.
      {"standard output's name, standard output into a file", "/proc/self/fd/1",
       " >" + shell_word(dir_ + "/out"), dir_ + "/out", "Status: 200\n"},
  };
  // A copy of /dev/null, where the system lets this process make one.
  if (::mknod((dir_ + "/null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
    cases.push_back({"a character device", dir_ + "/null", "", "", ""});
  }
  for (const auto& c : cases) {
    struct stat before = {}, after = {};
    ::lstat(c.report.c_str(), &before);
    Outcome run = siteaudit("page " + config + " --report " + shell_word(c.report) + " " +
                            site.url() + c.redirect);
    EXPECT_EQ(run.status, 0) << c.name << ": " << run.err;
    ::lstat(c.report.c_str(), &after);
    EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT) << c.name << ": replaced";
    const bool fifo_case = S_ISFIFO(before.st_mode);
    if (!fifo_case && c.read_from.empty()) continue;
    const std::string got = fifo_case ? fifo.received() : slurp(c.read_from);
    EXPECT_EQ(got.rfind(c.starts + std::string(c.starts[0] ? "" : head), 0), 0u)
        << c.name << ": " << got.substr(0, 200);
    EXPECT_TRUE(has(got, head + site.url())) << c.name;
    EXPECT_TRUE(has(got, "</html>")) << c.name << ": the report whole";
  }
  for (const auto& entry : fs::directory_iterator(dir_)) {
    EXPECT_NE(entry.path().filename().string().rfind(".siteaudit-", 0), 0u) << entry.path();
  }
}

TEST_F(SiteauditTest, NoReplySaysWhy) {
  TestServer untrusted({.https = true, .untrusted = true});
  site.set("/stall", ScriptedReply{.body = "late", .stall_ms = 120000});
  site.set("/big", ScriptedReply{.body = std::string(5000, 'x')});
  site.set("/junk", ScriptedReply{.raw = "no http here\r\n\r\n"});
  struct {
    const char* name;
    std::string url;
    int time_limit;  // short only where time is the case: a TLS handshake
                     // under a sanitizer on a busy machine can take seconds
    const char* reason;
  } cases[] = {
      {"refused", "http://127.0.0.1:1/", 60, "onnect"},
      {"timed out", site.url("/stall"), 1, "timed out"},
      {"body over the cap", site.url("/big"), 60, "HTTP_MAX_BODY"},
      {"not HTTP", site.url("/junk"), 60, "HTTP"},
      {"certificate not trusted", untrusted.url("/"), 60, "certificate"},
  };
  for (const auto& c : cases) {
    const std::string config =
        config_arg({{"HTTP_TIMEOUT", c.time_limit}, {"HTTP_MAX_BODY", 4096}});
    Outcome run = siteaudit("page --json " + config + " " + c.url);
    EXPECT_EQ(run.status, 2) << c.name << ": " << run.err;
    EXPECT_TRUE(has(run.err, "siteaudit: could not fetch " + c.url + ": ")) << c.name << run.err;
    EXPECT_TRUE(has(run.err, c.reason)) << c.name << ": " << run.err;
    const Json json = Json::parse(run.out);
    EXPECT_EQ(json["outcome"], "url_error") << c.name;
    EXPECT_TRUE(json["status_code"].is_null()) << c.name;
    EXPECT_TRUE(has(json["error"].get<std::string>(), c.reason)) << c.name << json["error"];
  }
}

TEST_F(SiteauditTest, ARedirectNamesItsAbsoluteTarget) {
  site.set("/moved", ScriptedReply{301, "", {{"Location", "new/place?x=1"}}, ""});
  Outcome run = siteaudit("page --json " + config_arg() + " " + site.url("/moved"));
  EXPECT_EQ(run.status, 3) << run.err;
  EXPECT_TRUE(
      has(run.err, "redirects (301); audit its target instead: " + site.url("/new/place?x=1")))
      << run.err;
  const Json json = Json::parse(run.out);
  EXPECT_EQ(json["status_code"], 301);
  EXPECT_EQ(json["redirect_to"], site.url("/new/place?x=1"));
}

// Every redirect status ends `page`, and a crawl at its start, with status 3
// and the one message naming the target; a bodiless one too.
TEST_F(SiteauditTest, EveryRedirectStatusNamesItsTarget) {
  for (int status : {301, 302, 303, 307, 308}) {
    const std::string code = std::to_string(status);
    site.set("/moved", ScriptedReply{status, "", {{"Location", "/new"}}, ""});
    const std::string moved = site.url("/moved");
    const std::string says = " redirects (" + code + "); ";

    const Outcome page = siteaudit("page --json " + config_arg() + " " + moved);
    EXPECT_EQ(page.status, 3) << code << ": " << page.err;
    EXPECT_EQ(page.err,
              "siteaudit: " + moved + says + "audit its target instead: " + site.url("/new") + "\n")
        << code;
    const Json json = Json::parse(page.out);
    EXPECT_EQ(json["outcome"], "redirect") << code;
    EXPECT_EQ(json["redirect_to"], site.url("/new")) << code;

    const Outcome crawl = siteaudit("crawl --quiet " + config_arg() + " " + moved);
    EXPECT_EQ(crawl.status, 3) << code << ": " << crawl.err;
    EXPECT_EQ(crawl.err, "siteaudit: the start address " + moved + says +
                             "crawl its target instead: " + site.url("/new") + "\n")
        << code;
    EXPECT_EQ(Json::parse(crawl.out)["record"]["Status code"], status) << code << crawl.out;
  }
}

// A target siteaudit would refuse, or none, is not offered as one to audit.
TEST_F(SiteauditTest, ARedirectToNoAuditableAddressSaysSo) {
  struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string says;
  } cases[] = {
      {"file",
       {{"Location", "file:///etc/passwd"}},
       "redirects (301) to file:///etc/passwd, which is not an http or https address"},
      {"ftp",
       {{"Location", "ftp://site.test/f"}},
       "redirects (301) to ftp://site.test/f, which is not an http or https address"},
      {"javascript",
       {{"Location", "javascript:alert(1)"}},
       "redirects (301) to javascript:alert(1), which is not an http or https address"},
      {"data",
       {{"Location", "data:text/html,x"}},
       "redirects (301) to data:text/html,x, which is not an http or https address"},
      {"mailto",
       {{"Location", "mailto:a@site.test"}},
       "redirects (301) to mailto:a@site.test, which is not an http or https address"},
      {"no Location", {}, "redirects (301) without naming a target"},
      {"empty Location", {{"Location", ""}}, "redirects (301) without naming a target"},
  };
  for (const auto& c : cases) {
    site.set("/moved", ScriptedReply{301, "", c.headers, ""});
    const Outcome run = siteaudit("page " + config_arg() + " " + site.url("/moved"));
    EXPECT_EQ(run.status, 3) << c.name << ": " << run.err;
    EXPECT_EQ(run.err, "siteaudit: " + site.url("/moved") + " " + c.says + "\n") << c.name;
  }
}

TEST_F(SiteauditTest, OnlyAnHtmlPageIsAudited) {
  const std::string page = "<title>T</title><h1>Words</h1>";
  site.set("/doc.pdf", {200, "", {{"Content-Type", "application/pdf"}}, "%PDF-1.4 " + page});
  site.set("/notes.txt", {200, "", {{"Content-Type", "Text/Plain; charset=utf-8"}}, page});
  site.set("/untyped", {200, "", {}, page});
  site.set("/comment", {200, "", {{"Content-Type", "text/html"}}, "<!-- only a comment -->"});
  site.set("/empty", {200, "", {{"Content-Type", "text/html"}}, ""});
  struct {
    const char* name;
    std::string path;
    int status;
    const char* outcome;
    std::string error;  // the message after "siteaudit: URL: ", and the JSON error
  } cases[] = {
      {"pdf", "/doc.pdf", 4, "failed", "the reply is application/pdf, not an HTML page"},
      {"plain text", "/notes.txt", 4, "failed", "the reply is text/plain, not an HTML page"},
      {"no Content-Type", "/untyped", 0, "done", ""},
      {"no element", "/comment", 4, "failed", "the page holds no HTML to audit"},
      {"empty page", "/empty", 0, "done", ""},
  };
  const std::string report = dir_ + "/report.html";
  for (const auto& c : cases) {
    std::filesystem::remove(report);
    Outcome run = siteaudit("page --json --report " + shell_word(report) + " " + config_arg() +
                            " " + site.url(c.path));
    EXPECT_EQ(run.status, c.status) << c.name << ": " << run.err;
    const Json json = Json::parse(run.out);
    EXPECT_EQ(json["outcome"], c.outcome) << c.name;
    EXPECT_EQ(json["status_code"], 200) << c.name;
    EXPECT_EQ(std::filesystem::exists(report), c.status == 0) << c.name;
    if (c.error.empty()) {
      EXPECT_TRUE(json["error"].is_null()) << c.name;
      EXPECT_EQ(run.err, "") << c.name;
    } else {
      EXPECT_EQ(json["error"], c.error) << c.name;
      EXPECT_EQ(run.err, "siteaudit: " + site.url(c.path) + ": " + c.error + "\n") << c.name;
    }
  }
}

// A page the parse refuses is refused by its limit, in every command: the
// crawl's "error", the batch's reason column and the page's message (and
// JSON error) name it. The crawl alone bounds its tree.
TEST_F(SiteauditTest, EveryParseRefusalNamesItsLimit) {
  const auto repeated = [](const std::string& piece, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += piece;
    return text;
  };
  std::string attributes = "<html><body><p";
  for (int i = 0; i < 300; ++i) attributes += " a" + std::to_string(i) + "=1";
  const ScriptedReply html{200, "", {{"Content-Type", "text/html"}}, ""};
  const struct {
    const char* name;
    std::string body;
    bool crawl_only;
    std::string starts, ends;  // of the reason
  } cases[] = {
      {"attributes", attributes + ">x", false,
       "the parse refused the page: an element has more than 256 attributes", ""},
      {"stray end tags", "<html><body>" + repeated("<b>", 20000) + repeated("t </x>", 20000), false,
       "the parse refused the page: end tags that close no element would make the parser look "
       "at more than ",
       " open elements (16 per byte of the page and 268435456 more)"},
      {"crawl tree", "<html><body>" + repeated("<h1>x", 100000), true,
       "the parse refused the page: the crawl's tree of the page would take more than ",
       " bytes (32 per byte of the page and 1048576 more)"},
  };
  const auto names_limit = [](const std::string& reason, const auto& c) {
    return reason.rfind(c.starts, 0) == 0 && reason.size() >= c.starts.size() + c.ends.size() &&
           reason.compare(reason.size() - c.ends.size(), c.ends.size(), c.ends) == 0;
  };
  const std::string config = config_arg();
  for (const auto& c : cases) {
    ScriptedReply reply = html;
    reply.body = c.body;
    std::string path = std::string("/") + c.name;
    std::replace(path.begin(), path.end(), ' ', '-');
    site.set(path, reply);
    const std::string url = site.url(path);
    const std::string quoted = "'" + url + "'";
    const Outcome crawled = siteaudit("crawl --threads 1 --options none " + config + " " + quoted);
    EXPECT_EQ(crawled.status, 0) << c.name << ": " << crawled.err;
    const Json line = Json::parse(crawled.out.substr(0, crawled.out.find('\n')));
    EXPECT_EQ(line["status"], "parse error") << c.name;
    EXPECT_TRUE(names_limit(line["error"].get<std::string>(), c)) << c.name << ": " << line;
    if (c.crawl_only) continue;
    const Outcome page = siteaudit("page --json " + config + " " + quoted);
    EXPECT_EQ(page.status, 4) << c.name << ": " << page.err;
    const std::string said = "siteaudit: " + url + ": ";
    ASSERT_EQ(page.err.rfind(said, 0), 0u) << c.name << ": " << page.err;
    EXPECT_TRUE(names_limit(page.err.substr(said.size(), page.err.size() - said.size() - 1), c))
        << c.name << ": " << page.err;
    EXPECT_EQ(Json::parse(page.out)["error"],
              page.err.substr(said.size(), page.err.size() - said.size() - 1))
        << c.name;
    const Outcome batch =
        siteaudit("batch --out-dir " + shell_word(dir_ + "/reports") + " " + config + " " + quoted);
    EXPECT_EQ(batch.status, 0) << c.name << ": " << batch.err;
    const std::string listed = "parse error\t" + url + "\t-\t";
    ASSERT_EQ(batch.out.rfind(listed, 0), 0u) << c.name << ": " << batch.out;
    EXPECT_TRUE(
        names_limit(batch.out.substr(listed.size(), batch.out.size() - listed.size() - 1), c))
        << c.name << ": " << batch.out;
  }
}

TEST_F(SiteauditTest, APasswordInTheAddressIsNeverShown) {
  const std::string port = std::to_string(site.server.port());
  const std::string url = "http://alice:s3cret@site.test:" + port + "/";
  const std::string report = dir_ + "/report.html";
  for (const std::string& mode :
       {std::string("--json"), std::string("--report " + shell_word(report))}) {
    Outcome run = siteaudit("page --log " + mode + " " + config_arg() + " '" + url + "'");
    EXPECT_EQ(run.status, 0) << mode << ": " << run.err;
    EXPECT_FALSE(has(run.out + run.err, "s3cret")) << mode;
    EXPECT_TRUE(has(run.out + run.err, "alice:***@site.test")) << mode;
  }
  EXPECT_FALSE(has(slurp(report), "s3cret"));
  EXPECT_TRUE(has(slurp(report), "Audit of http://alice:***@site.test:" + port + "/ on "));
}

// A "/", "?", "#" or "\" in a password ends the host part, and what is left
// of it names no port: the address is refused before any fetch, its
// password masked to the last "@", in any letter case.
TEST_F(SiteauditTest, APasswordThatEndsTheHostPartIsRefusedAndNeverShown) {
  const std::string host = "site.test:" + std::to_string(site.server.port());
  const std::string config = config_arg();
  for (const char* cut : {"/", "?", "#", "\\"}) {
    const std::string typed = "http://u:S3cr3tK" + std::string(cut) + "q@" + host + "/";
    for (const char* mode : {"--json --log", "--log", ""}) {
      const Outcome run =
          siteaudit(std::string("page ") + mode + " " + config + " '" + typed + "'");
      EXPECT_EQ(run.status, 64) << typed << " " << mode << ": " << run.err;
      EXPECT_TRUE(has(run.err, "a port that is not a number: http://u:***@" + host + "/"))
          << typed << " " << mode << ": " << run.err;
      EXPECT_FALSE(has(ascii_lower(run.out + run.err), "s3cr3tk")) << typed << " " << mode;
    }
  }
}

// A ":" or "@" after the host is no password: the address shows as typed,
// in the output and in every message; only user information is masked.
TEST_F(SiteauditTest, OnlyUserInformationIsMasked) {
  const std::string port = std::to_string(site.server.port());
  site.set("/repeat.html", ScriptedReply{200,
                                         "",
                                         {{"Content-Type", "text/html"}},
                                         "<html><head><title>Repeat</title></head>"
                                         "<body><p>Words.</p></body></html>"});
  site.set("/moved", ScriptedReply{301, "", {{"Location", "/repeat.html?x=a:b@c#:@"}}, ""});
  const std::string typed_password = "http://u:p@site.test:" + port + "/repeat.html?x=a:b@c#:@";
  const std::string unreachable = "http://127.0.0.1:1/repeat.html?x=a:b@c#:@";
  const std::string target = site.url("/repeat.html?x=a:b@c#:@");
  struct {
    const char* name;
    std::string typed;
    int status;
    std::string shown;        // the output's "url"
    std::string said;         // in stderr
    std::string redirect_to;  // "" for null
  } cases[] = {
      {"fragment", site.url("/repeat.html#:@"), 0, site.url("/repeat.html#:@"), "", ""},
      {"fragment, two", site.url("/repeat.html#:@@"), 0, site.url("/repeat.html#:@@"), "", ""},
      {"fragment, colon last", site.url("/repeat.html#:@:"), 0, site.url("/repeat.html#:@:"), "",
       ""},
      {"fragment with a word", site.url("/repeat.html#:let-@"), 0, site.url("/repeat.html#:let-@"),
       "", ""},
      {"query", site.url("/repeat.html?x=a:b@c"), 0, site.url("/repeat.html?x=a:b@c"), "", ""},
      {"user information and the rest", typed_password, 0,
       "http://u:***@site.test:" + port + "/repeat.html?x=a:b@c#:@", "", ""},
      {"redirect target", site.url("/moved"), 3, site.url("/moved"),
       "audit its target instead: " + target + "\n", target},
      {"no reply", unreachable, 2, unreachable, "could not fetch " + unreachable + ": ", ""},
      // The reason's words keep the letters of a short password.
      {"no reply, a one-letter password", "http://u:o@127.0.0.1:1/", 2, "http://u:***@127.0.0.1:1/",
       "could not fetch http://u:***@127.0.0.1:1/: connection refused by 127.0.0.1 port 1\n", ""},
  };
  const std::string config = config_arg();
  for (const auto& c : cases) {
    const Outcome run = siteaudit("page --json --log " + config + " '" + c.typed + "'");
    EXPECT_EQ(run.status, c.status) << c.name << ": " << run.err;
    const Json json = Json::parse(run.out);
    EXPECT_EQ(json["url"], c.shown) << c.name;
    EXPECT_TRUE(has(run.err, c.said)) << c.name << ": " << run.err;
    EXPECT_EQ(json["redirect_to"], c.redirect_to.empty() ? Json(nullptr) : Json(c.redirect_to))
        << c.name;
    EXPECT_FALSE(has(run.out + run.err, "u:p@")) << c.name;
  }
}

TEST_F(SiteauditTest, ExitStatusTellsHowTheCommandEnded) {
  site.set("/moved", ScriptedReply{301, "", {{"Location", "http://site.test/new"}}, ""});
  std::ofstream(dir_ + "/noagents.json") << R"({"USERAGENTS": []})";
  std::ofstream(dir_ + "/wrong.json") << R"({"RESOLVE_ONLY": true, "HTTP_MAX_BODY": -1})";
  std::ofstream(dir_ + "/header.json") << R"({"USERAGENTS": ["UA\r\nX-Key: s3cret"]})";
  std::ofstream(dir_ + "/deep.json") << std::string(20000, '[') << std::string(20000, ']');
  Map misspelt = *config::snapshot();
  misspelt.set("HTTP_TIMOUT", 5);
  std::ofstream(dir_ + "/misspelt.json") << dump_json(to_json(Value(misspelt)));
  // Should a settings error not stop the audit, this address still stays on
  // loopback and asks no resolver.
  const std::string unfetched = " http://127.0.0.1:1/";
  const std::string config = config_arg();
  struct {
    const char* name;
    std::string args;
    int status;
    std::string err;  // in stderr
    const char* out;  // in stdout
  } cases[] = {
      {"done", "page " + config + " " + site.url(), 0, "", "Basic SEO"},
      {"url error, password masked", "page " + config + " 'http://alice:s3 cret@nowhere.test/'", 2,
       "could not fetch http://alice:***@nowhere.test/", ""},
      {"redirect", "page " + config + " " + site.url("/moved"), 3,
       "audit its target instead: http://site.test/new", ""},
      {"program help", "--help", 0, "", "usage: siteaudit page [--config FILE]"},
      {"program help, short", "-h", 0, "", "Run \"siteaudit COMMAND --help\""},
      {"command help", "page --bogus --help", 0, "", "  --report FILE"},
      {"version", "--version", 0, "", "siteaudit 0.1.0\n"},
      {"no command", "", 64, "siteaudit: missing command\nusage:", ""},
      {"unknown command", "crawlx http://a", 64, "unknown command: crawlx", ""},
      {"unknown program option", "--fast", 64, "unknown option: --fast", ""},
      {"unknown command option", "page --fast http://a", 64,
       "unknown option: --fast\nusage: siteaudit page", ""},
      {"no address", "page", 64, "missing URL", ""},
      {"ftp", "page ftp://site.test/", 64, "only http and https addresses are audited", ""},
      {"file", "page file:///etc/passwd", 64, "not \"file:\"", ""},
      {"javascript", "page 'javascript:alert(1)'", 64, "not \"javascript:\"", ""},
      {"mailto", "page mailto:a@site.test", 64, "not \"mailto:\"", ""},
      {"settings file missing", "page --config /nonexistent.json http://site.test/", 78,
       "siteaudit: settings: ", ""},
      {"no user agents",
       "page --config " + shell_word(dir_ + "/noagents.json") + " http://site.test/", 78,
       "siteaudit: settings: ", ""},
      {"wrong setting", "page --config " + shell_word(dir_ + "/wrong.json") + unfetched, 78,
       "setting HTTP_MAX_BODY: expected an integer from 1 to 1073741824, got -1", ""},
      {"header in a user agent", "page --config " + shell_word(dir_ + "/header.json") + unfetched,
       78, "setting USERAGENTS: expected a non-empty list", ""},
      {"endless settings", "page --config /dev/zero" + unfetched, 78,
       "/dev/zero: larger than 1048576 bytes", ""},
      {"deeply nested settings", "page --config " + shell_word(dir_ + "/deep.json") + unfetched, 78,
       "nested deeper than 64 levels", ""},
      {"misspelt key: a warning, and the audit goes on",
       "page --config " + shell_word(dir_ + "/misspelt.json") + " " + site.url(), 0,
       "siteaudit: warning: " + dir_ +
           "/misspelt.json: unknown setting HTTP_TIMOUT has no effect (did you mean "
           "HTTP_TIMEOUT?)\n",
       "Basic SEO"},
      {"report folder missing",
       "page " + config + " --report " + shell_word(dir_ + "/no/r.html") + " " + site.url(), 74,
       "/no/r.html: No such file or directory", ""},
      {"full device", "page " + config + " " + site.url() + " >/dev/full", 74,
       "siteaudit: standard output: No space left on device", ""},
      {"full device, json", "page --json " + config + " " + site.url() + " >/dev/full", 74,
       "No space left on device", ""},
      {"help to a full device", "--help >/dev/full", 74, "No space left on device", ""},
      {"stdout closed", "page " + config + " " + site.url() + " >&-", 74,
       "siteaudit: standard output: Bad file descriptor", ""},
  };
  for (const auto& c : cases) {
    site.server.clear_log();
    Outcome run = siteaudit(c.args);
    EXPECT_EQ(run.status, c.status) << c.name << ": " << run.err;
    EXPECT_TRUE(has(run.err, c.err)) << c.name << ": " << run.err;
    EXPECT_TRUE(has(run.out, c.out)) << c.name << ": " << run.out.substr(0, 300);
    EXPECT_FALSE(has(run.out + run.err, "s3")) << c.name << ": " << run.err;
    if (c.status == 64 || c.status == 78 || c.name == std::string("report folder missing")) {
      EXPECT_EQ(site.server.requests().size(), 0u) << c.name << ": found before the audit";
    }
  }
}

TEST_F(SiteauditTest, AnInterruptEndsAtOnceAndLeavesNoReport) {
  site.set("/", ScriptedReply{.body = "late", .stall_ms = 120000});
  const std::string report = dir_ + "/report.html";
  const std::string config = dir_ + "/settings.json";
  std::ofstream(config) << dump_json(to_json(Value(*config::snapshot())));
  std::vector<std::string> args = {SITEAUDIT_BIN, "page", "--config", config,
                                   "--report",    report, site.url()};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  ASSERT_EQ(posix_spawn(&pid, SITEAUDIT_BIN, nullptr, nullptr, argv.data(), environ), 0);
  // Interrupt once the page fetch is under way.
  for (int i = 0; i < 6000 && site.server.count("/") == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(site.server.count("/"), 1u);
  kill(pid, SIGINT);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 130);
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
    left.push_back(entry.path().filename());
  }
  EXPECT_EQ(left, std::vector<std::string>{"settings.json"});
}

// A worker the system refuses (a task limit) ends the audit with 71 and the
// system's reason, at once: before, the program waited for it forever.
TEST_F(SiteauditTest, AWorkerThatCannotStartEndsTheAuditAtOnce) {
  const std::string report = dir_ + "/report.html";
  const Outcome run = testing::run_program(
      testing::refusing_threads("libQt6Core") + "timeout -k 10 120 " + shell_word(SITEAUDIT_BIN) +
          " page " + config_arg() + " --report " + shell_word(report) + " " + site.url(),
      dir_ + "/err");
  EXPECT_EQ(run.status, 71) << run.err;
  EXPECT_EQ(run.err,
            "siteaudit: the page worker could not start: Resource temporarily unavailable\n");
  EXPECT_EQ(run.out, "");
  EXPECT_FALSE(std::filesystem::exists(report));
  EXPECT_EQ(site.server.requests().size(), 0u);
}

// The same under a real task limit, as a user the kernel holds to it.
TEST_F(SiteauditTest, UnderATaskLimitTheAuditEndsWithTheSystemsReason) {
  const std::string config = dir_ + "/settings.json";
  std::ofstream(config) << dump_json(to_json(Value(*config::snapshot())));
  const testing::TaskLimit limit = testing::task_limit(1, SITEAUDIT_BIN, {config});
  if (!limit.skip_reason.empty()) GTEST_SKIP() << limit.skip_reason;
  const Outcome run =
      testing::run_program("timeout -k 10 120 " + limit.prefix + shell_word(SITEAUDIT_BIN) +
                               " page --config " + shell_word(config) + " " + site.url(),
                           dir_ + "/err");
  EXPECT_EQ(run.status, 71) << run.err;
  EXPECT_TRUE(has(run.err,
                  "siteaudit: the page worker could not start: Resource temporarily unavailable\n"))
      << run.err;
  EXPECT_EQ(run.out, "");
}

}  // namespace
}  // namespace audit::host
