// Drives `siteaudit crawl` against a loopback fixture site.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>

#include "common/labels.h"
#include "common/text.h"
#include "config/config.h"
#include "host/kit/render.h"
#include "pageProbe/testing/fixture_site.h"
#include "tests/support/program_run.h"
#include "tests/support/refused_threads.h"
#include "tests/support/temp_folder.h"

namespace audit::host {
namespace {

using testing::FixtureSite;
using testing::ScriptedReply;
using Json = nlohmann::ordered_json;

using Outcome = testing::ProgramRun;
using testing::lines_of;
using testing::slurp;

// The JSON lines of a crawl's output, by their "url".
std::map<std::string, Json> lines_by_url(const std::string& out) {
  std::map<std::string, Json> by_url;
  for (const auto& line : lines_of(out)) {
    const Json json = Json::parse(line);
    by_url[json["url"]] = json;
  }
  return by_url;
}

ScriptedReply html(const std::string& title, const std::vector<std::string>& links,
                   int stall_ms = 0) {
  std::string body = "<html><head><title>" + title + "</title></head><body><h1>" + title +
                     "</h1><p>Words on " + title + ".</p>";
  for (const auto& link : links) body += "<a href=\"" + link + "\">" + link + "</a>";
  ScriptedReply reply{200, "", {{"Content-Type", "text/html"}}, body + "</body></html>"};
  reply.stall_ms = stall_ms;
  return reply;
}

class CrawlCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = temp_ / "crawl";
    // A small site: "/dead" gets no reply, "/c" is reached only through "/b".
    site.set("/", html("Home", {"/a", "/b#part", "/dead", "http://other.test/x"}));
    site.set("/a", html("A", {"/", "/a"}));
    site.set("/b", html("B", {"/c", "/A"}));
    site.set("/c", html("C", {"/b"}));
    site.set("/dead", ScriptedReply{.drop_connection = true});
    std::ofstream(dir_ + ".json") << dump_json(to_json(Value(*config::snapshot())));
  }

  std::string command(const std::string& args) const {
    return testing::shell_word(SITEAUDIT_BIN) + " crawl --config " +
           testing::shell_word(dir_ + ".json") + " " + args;
  }

  Outcome crawl(const std::string& args) {
    return testing::run_program(command(args), dir_ + ".err");
  }

  // "/w" links to `pages` pages that link back: after it, each worker has
  // a page to take.
  void star_site(int pages) {
    std::vector<std::string> links;
    for (int i = 0; i < pages; ++i) {
      links.push_back("/w" + std::to_string(i));
      site.set(links.back(), html("W", {"/w"}));
    }
    site.set("/w", html("Start", links));
  }

  FixtureSite site;
  const testing::TempFolder temp_{"crawl_cmd"};
  std::string dir_;  // the stem of the files a test writes
};

TEST_F(CrawlCommandTest, OneJsonLinePerPageThenTheAddressesWithoutReply) {
  const Outcome run = crawl("--threads 3 " + site.url("/"));
  ASSERT_EQ(run.status, 0) << run.err;
  const auto lines = lines_of(run.out);
  ASSERT_EQ(lines.size(), 6u) << run.out;
  std::map<std::string, Json> by_url;
  for (const auto& line : lines) {
    const Json json = Json::parse(line);
    std::vector<std::string> keys;
    for (const auto& item : json.items()) keys.push_back(item.key());
    EXPECT_EQ(keys,
              (std::vector<std::string>{"url", "status", "record", "internal_links", "error"}));
    by_url[json["url"]] = json;
  }
  // Every page once; links are queued fragment removed, paths as written.
  std::set<std::string> urls;
  for (const auto& [url, json] : by_url) urls.insert(url);
  EXPECT_EQ(urls, (std::set<std::string>{site.url("/"), site.url("/a"), site.url("/b"),
                                         site.url("/c"), site.url("/A"), site.url("/dead")}));
  // A "no reply" line says why, as `siteaudit page` does.
  EXPECT_EQ(
      Json::parse(lines.back()),
      Json::parse(R"({"url":")" + site.url("/dead") +
                  R"(","status":"no reply","record":{},"internal_links":[],)"
                  R"("error":"no reply: the server closed the connection without answering"})"));
  for (const auto& [url, json] : by_url) {
    EXPECT_EQ(json["error"].is_null(), url != site.url("/dead")) << url;
  }

  const Json& home = by_url[site.url("/")];
  EXPECT_EQ(home["status"], "completed");
  std::vector<std::string> labels;
  for (const auto& item : home["record"].items()) labels.push_back(item.key());
  EXPECT_EQ(labels,
            std::vector<std::string>(label::kCrawlRecord.begin(), label::kCrawlRecord.end()));
  EXPECT_EQ(home["record"]["Status code"], 200);
  EXPECT_EQ(home["record"]["Meta title"], "Home");
  EXPECT_EQ(home["record"]["Friendly url"], true);
  EXPECT_EQ(home["record"]["WWW 301 redirect"], "301");
  EXPECT_TRUE(home["record"]["Text/HTML ratio"].is_number_float());
  EXPECT_EQ(home["internal_links"], Json({site.url("/a"), site.url("/b#part"), site.url("/dead")}));
  EXPECT_EQ(by_url[site.url("/A")]["record"]["Status code"], 404);
  EXPECT_NE(run.err.find("crawl: 5 pages (5 completed, 0 parse error, 0 err), 1 no reply, "),
            std::string::npos)
      << run.err;
}

// An open descriptor's name is added to as its owner opened it, never
// emptied: what was written there before the crawl stays.
TEST_F(CrawlCommandTest, ADescriptorsNameIsAddedTo) {
  const std::string output = dir_ + ".jsonl";
  std::ofstream(output) << "earlier\n";
  const Outcome run = crawl("--options none --quiet --output /dev/fd/3 " + site.url("/") + " 3>>" +
                            testing::shell_word(output));
  ASSERT_EQ(run.status, 0) << run.err;
  const auto lines = lines_of(slurp(output));
  ASSERT_EQ(lines.size(), 7u) << slurp(output);
  EXPECT_EQ(lines[0], "earlier");
  EXPECT_EQ(Json::parse(lines[1])["url"], site.url("/"));
}

TEST_F(CrawlCommandTest, CsvHasTheHeaderAndOneRowPerLine) {
  const std::string output = dir_ + ".csv";
  const Outcome run = crawl("--format csv --options none --quiet --output " +
                            testing::shell_word(output) + " " + site.url("/"));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");  // --quiet: no summary
  const std::string csv = slurp(output);
  const auto rows = lines_of(csv);
  ASSERT_EQ(rows.size(), 7u) << csv;
  EXPECT_EQ(rows[0].rfind("url,status,Status code,Meta title,", 0), 0u);
  EXPECT_EQ(rows[0].substr(rows[0].size() - 23), "Characters count,error\r");
  EXPECT_EQ(rows[1], site.url("/") + ",completed,200, , , , , , , , , , , ,0,0,0, , ,0,0,\r");
  EXPECT_EQ(rows.back(), site.url("/dead") + ",no reply" + std::string(20, ',') +
                             "no reply: the server closed the connection without answering\r");
}

TEST_F(CrawlCommandTest, MaxPagesCountsTheStart) {
  const Outcome run = crawl("--max-pages 2 --threads 1 " + site.url("/"));
  ASSERT_EQ(run.status, 0) << run.err;
  const auto lines = lines_of(run.out);
  ASSERT_EQ(lines.size(), 2u) << run.out;
  EXPECT_EQ(Json::parse(lines[0])["url"], site.url("/"));
  EXPECT_EQ(Json::parse(lines[1])["url"], site.url("/a"));
}

TEST_F(CrawlCommandTest, ExitStatuses) {
  std::ofstream(dir_ + ".proxies") << "# none\n\n";
  std::ofstream(dir_ + ".junk") << "# a list\nproxy.test:3128\nhttp://u:s3cret@/\n";
  struct {
    const char* name;
    std::string args;
    int status;
    std::string err;
  } cases[] = {
      {"crawl ran",
       "--quiet --proxies " + testing::shell_word(dir_ + ".proxies") + " " + site.url("/c"), 0, ""},
      {"start without reply", site.url("/dead"), 2,
       "no reply from " + site.url("/dead") + ": no reply: the server closed the connection"},
      {"start refused", "http://127.0.0.1:1/", 2, "127.0.0.1 port 1"},
      {"start without reply, password masked", "http://bob:s3cret@site.test:1/", 2,
       "no reply from http://bob:***@site.test:1/: "},
      {"usage", "--threads 0 " + site.url("/"), 64, "usage: siteaudit crawl"},
      {"threads over the bound", "--threads 129 " + site.url("/"), 64,
       "--threads takes a whole number from 1 to 128"},
      {"not http", "ftp://site.test/", 64, "only http and https"},
      {"settings", "--config /nonexistent.json " + site.url("/"), 78, "settings"},
      {"proxies file", "--proxies /nonexistent.txt " + site.url("/"), 78, "proxies"},
      {"proxies file without end", "--proxies /dev/zero " + site.url("/"), 78,
       "larger than 1048576 bytes (1 MiB)"},
      {"proxies file of junk",
       "--proxies " + testing::shell_word(dir_ + ".junk") + " " + site.url("/"), 78,
       ", line 3, is not a proxy address: "},
  };
  for (const auto& c : cases) {
    const Outcome run = crawl(c.args);
    EXPECT_EQ(run.status, c.status) << c.name << ": " << run.err;
    EXPECT_NE(run.err.find(c.err), std::string::npos) << c.name << ": " << run.err;
    EXPECT_EQ((run.out + run.err).find("s3cret"), std::string::npos) << c.name;
  }
  const Outcome help = crawl("--help");
  EXPECT_EQ(help.status, 0);
  for (const char* text : {"hash, words, characters and redirect_301 (the www check)",
                           "whether or not the headings step runs",
                           "-, @, a tab or a carriage return gets a leading '",
                           "canonical_match compares the address with the page's canonical only",
                           "canonical is on too", "workers, 1 to 128"}) {
    EXPECT_NE(help.out.find(text), std::string::npos) << text;
  }
}

TEST_F(CrawlCommandTest, LinksWithUserInformationAreNotFollowed) {
  const std::string port = std::to_string(site.server.port());
  // One with a password on the start's host, one that names another host
  // before a backslash (a browser's host, libcurl's user), one plain link.
  site.set("/", html("Home", {"http://alice:secret@site.test:" + port + "/private",
                              "http://evil.test:" + port + "\\@site.test:" + port + "/x",
                              "http://bob@site.test:" + port + "/user", "/a"}));
  const Outcome run = crawl("--threads 2 " + site.url("/"));
  ASSERT_EQ(run.status, 0) << run.err;
  std::set<std::string> urls;
  for (const auto& line : lines_of(run.out)) urls.insert(Json::parse(line)["url"]);
  EXPECT_EQ(urls, (std::set<std::string>{site.url("/"), site.url("/a")})) << run.out;
  // The page's links are still shown, passwords masked.
  EXPECT_NE(run.out.find("alice:***@site.test"), std::string::npos) << run.out;
  EXPECT_EQ((run.out + run.err).find("secret"), std::string::npos);
  for (const auto& r : site.server.requests()) {
    EXPECT_FALSE(r.has_header("Authorization")) << r.target << ": " << r.header("Authorization");
    EXPECT_EQ(r.target.find("private"), std::string::npos) << r.target;
    EXPECT_EQ(r.target.find("@"), std::string::npos) << r.target;
  }
}

// Links that differ only in a ":" or "@" after the host stay apart and are
// written as the page has them; only user information is masked.
TEST_F(CrawlCommandTest, OnlyUserInformationIsMaskedInLinksAndAddresses) {
  const std::vector<std::string> links = {"/repeat.html#:@", "/repeat.html#:@@",
                                          "/repeat.html#:@:", "/eval.html#:let-@",
                                          "/repeat.html?x=a:b@c"};
  site.set("/", html("Home", links));
  site.set("/repeat.html", html("Repeat", {}));
  site.set("/eval.html", html("Eval", {}));
  const Outcome run = crawl("--threads 2 " + site.url("/"));
  ASSERT_EQ(run.status, 0) << run.err;
  std::map<std::string, Json> by_url = lines_by_url(run.out);
  Json written = Json::array();
  for (const auto& link : links) written.push_back(site.url(link));
  EXPECT_EQ(by_url[site.url("/")]["internal_links"], written) << run.out;
  std::set<std::string> urls;
  for (const auto& [url, json] : by_url) urls.insert(url);
  EXPECT_EQ(urls,
            (std::set<std::string>{site.url("/"), site.url("/repeat.html"), site.url("/eval.html"),
                                   site.url("/repeat.html?x=a:b@c")}));

  const std::string host = "site.test:" + std::to_string(site.server.port());
  const Outcome start = crawl("--max-pages 1 'http://u:p@" + host + "/repeat.html?x=a:b@c'");
  ASSERT_EQ(start.status, 0) << start.err;
  EXPECT_EQ(Json::parse(start.out)["url"], "http://u:***@" + host + "/repeat.html?x=a:b@c")
      << start.out;
}

// A start whose password's "/", "?", "#" or "\" ends the host part names
// no port: refused before any fetch, in either format, its password masked.
TEST_F(CrawlCommandTest, AStartWhosePasswordEndsTheHostPartIsRefusedAndNeverShown) {
  const std::string host = "site.test:" + std::to_string(site.server.port());
  for (const char* cut : {"/", "?", "#", "\\"}) {
    const std::string start = "http://u:S3cr3tK" + std::string(cut) + "q@" + host + "/";
    for (const char* format : {"jsonl", "csv"}) {
      const Outcome run = crawl(std::string("--format ") + format + " '" + start + "'");
      EXPECT_EQ(run.status, 64) << start << " " << format << ": " << run.err;
      EXPECT_NE(run.err.find("a port that is not a number: http://u:***@" + host + "/"),
                std::string::npos)
          << start << " " << format << ": " << run.err;
      EXPECT_EQ(ascii_lower(run.out + run.err).find("s3cr3tk"), std::string::npos)
          << start << " " << format;
    }
  }
}

TEST_F(CrawlCommandTest, AddressesAreWrittenAndQueuedAsRequested) {
  // The same page with a blank and as "%20".
  site.set("/", html("Home", {"/a b", "/a%20b"}));
  site.set("/a%20b", html("AB", {"/"}));
  const Outcome run = crawl("--threads 2 --format jsonl " + site.url("/"));
  ASSERT_EQ(run.status, 0) << run.err;
  std::map<std::string, Json> by_url = lines_by_url(run.out);
  ASSERT_EQ(by_url.size(), 2u) << run.out;
  EXPECT_EQ(by_url[site.url("/a%20b")]["record"]["Meta title"], "AB") << run.out;
  EXPECT_EQ(by_url[site.url("/")]["internal_links"],
            Json({site.url("/a%20b"), site.url("/a%20b")}));
  size_t fetched = 0;  // the www twin's check asks for the same path
  for (const auto& r : site.server.requests()) {
    fetched += r.target == "/a%20b" && r.header("Host").rfind("site.test", 0) == 0;
  }
  EXPECT_EQ(fetched, 1u);
  // The start too: as the fetch sent it, in its line and in the message.
  const Outcome start = crawl("--quiet \"" + site.url("/no such") + "\"");
  EXPECT_EQ(Json::parse(start.out)["url"], site.url("/no%20such")) << start.out;
}

TEST_F(CrawlCommandTest, FormsOfOneAddressAreFetchedOnce) {
  site.set("/", html("Home", {"/caf%C3%A9", "/caf%c3%a9", "/%7Euser", "/~user", "/%7euser"}));
  const Outcome run = crawl("--threads 2 " + site.url("/"));
  ASSERT_EQ(run.status, 0) << run.err;
  std::multiset<std::string> urls;
  for (const auto& line : lines_of(run.out)) urls.insert(Json::parse(line)["url"]);
  EXPECT_EQ(urls,
            (std::multiset<std::string>{site.url("/"), site.url("/caf%C3%A9"), site.url("/~user")}))
      << run.out;
  std::multiset<std::string> fetched;
  for (const auto& r : site.server.requests()) {
    if (r.header("Host").rfind("site.test", 0) == 0) fetched.insert(r.target);
  }
  EXPECT_EQ(fetched, (std::multiset<std::string>{"/", "/caf%C3%A9", "/~user"}));
}

// Each pair of links names one page: escaped dot segments and the page
// they reach, a lone "%" before escaped digits and its escaped form,
// backslashes a page writes for slashes. Each page is fetched and printed
// once, under the address fetched, and none is left without a reply.
TEST_F(CrawlCommandTest, OneAddressOneFormWhateverTheLinkWrites) {
  site.set("/", html("Home", {"/r/%2e%2e/up1", "/up1", "/r/%%34%31", "/r/%2541", "\\docs\\a.html",
                              "/docs/a.html", "\\"}));
  site.set("/up1", html("Up", {}));
  site.set("/r/%2541", html("Percent", {}));
  site.set("/docs/a.html", html("Doc", {}));
  const Outcome run = crawl("--threads 2 " + site.url("/"));
  ASSERT_EQ(run.status, 0) << run.err;
  std::multiset<std::string> urls;
  for (const auto& line : lines_of(run.out)) {
    const Json json = Json::parse(line);
    urls.insert(json["url"]);
    EXPECT_EQ(json["status"], "completed") << line;
  }
  EXPECT_EQ(urls, (std::multiset<std::string>{site.url("/"), site.url("/up1"), site.url("/r/%2541"),
                                              site.url("/docs/a.html")}))
      << run.out;
  std::multiset<std::string> fetched;
  for (const auto& r : site.server.requests()) {
    if (r.header("Host").rfind("site.test", 0) == 0) fetched.insert(r.target);
  }
  EXPECT_EQ(fetched, (std::multiset<std::string>{"/", "/up1", "/r/%2541", "/docs/a.html"}));
}

TEST_F(CrawlCommandTest, OneHostUnderItsUnicodeAndIdnaNames) {
  // The host and its twin pinned to the test bed; pins name a host in its
  // IDNA form, the form every name of it is looked up in.
  Map settings = *config::snapshot();
  List pins = settings.find("RESOLVE")->as_list();
  for (const char* name : {"xn--bcher-kva.test", "www.xn--bcher-kva.test"}) {
    pins.emplace_back(site.server.resolve(name));
  }
  settings.set("RESOLVE", pins);
  std::ofstream(dir_ + ".json") << dump_json(to_json(Value(settings)));
  const std::string port = ":" + std::to_string(site.server.port());
  const std::string ascii = "http://xn--bcher-kva.test" + port;
  // "bücher.test" and "BÜCHER.test".
  const std::string lower = std::string("http://b\303\274cher.test") + port;
  const std::string upper = std::string("http://B\303\234CHER.test") + port;
  site.set("/", html("Home", {ascii + "/a", upper + "/b", lower + "/a", "/c"}));
  site.set("/b", html("B", {}));
  const Outcome run = crawl("--threads 2 " + lower + "/");
  ASSERT_EQ(run.status, 0) << run.err;
  std::multiset<std::string> urls;
  for (const auto& line : lines_of(run.out)) urls.insert(Json::parse(line)["url"]);
  EXPECT_EQ(urls,
            (std::multiset<std::string>{ascii + "/", ascii + "/a", ascii + "/b", ascii + "/c"}))
      << run.out;
  size_t fetched = 0;
  for (const auto& r : site.server.requests()) {
    if (r.header("Host").rfind("www.", 0) == 0) continue;
    EXPECT_EQ(r.header("Host"), "xn--bcher-kva.test" + port) << r.target;
    ++fetched;
  }
  EXPECT_EQ(fetched, 4u);
}

TEST_F(CrawlCommandTest, AParseErrorLineSaysWhy) {
  site.set("/", html("Home", {"/doc.pdf", "/empty", "/moved", "/comment"}));
  site.set("/doc.pdf", {200, "", {{"Content-Type", "application/pdf"}}, "%PDF-1.4"});
  site.set("/empty", {200, "", {{"Content-Type", "text/html"}}, ""});
  site.set("/moved", {301, "", {{"Location", "/a"}}, ""});
  site.set("/comment", {200, "", {{"Content-Type", "text/html"}}, "<!-- only a comment -->"});
  const Outcome run = crawl("--threads 2 " + site.url("/"));
  ASSERT_EQ(run.status, 0) << run.err;
  std::map<std::string, Json> by_url = lines_by_url(run.out);
  const struct {
    const char* path;
    const char* error;
  } cases[] = {
      {"/doc.pdf", "the reply is application/pdf, not HTML"},
      {"/empty", "the reply has an empty body"},
      {"/comment", "the body holds no HTML element"},
  };
  for (const auto& c : cases) {
    const Json& line = by_url[site.url(c.path)];
    EXPECT_EQ(line["status"], "parse error") << c.path << ": " << run.out;
    EXPECT_EQ(line["error"], c.error) << c.path;
  }
  EXPECT_EQ(by_url[site.url("/moved")]["error"],
            "the reply is a redirect (301) with an empty body, to " + site.url("/a"));
  EXPECT_TRUE(by_url[site.url("/")]["error"].is_null());
}

// The start redirects: its line is written, and the crawl ends as `page`
// does, naming the target.
TEST_F(CrawlCommandTest, AStartThatRedirectsSaysWhereTo) {
  struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string says;
  } cases[] = {
      {"to the site", {{"Location", "/a"}}, "; crawl its target instead: " + site.url("/a")},
      {"to a password",
       {{"Location", "http://bob:s3cret@other.test/"}},
       "; crawl its target instead: http://bob:***@other.test/"},
      {"to ftp",
       {{"Location", "ftp://site.test/f"}},
       " to ftp://site.test/f, which is not an http or https address"},
      {"nowhere", {}, " without naming a target"},
  };
  for (const auto& c : cases) {
    site.set("/old", ScriptedReply{301, "", c.headers, ""});
    const Outcome run = crawl("--quiet " + site.url("/old"));
    EXPECT_EQ(run.status, 3) << c.name << ": " << run.err;
    EXPECT_EQ(run.err, "siteaudit: the start address " + site.url("/old") + " redirects (301)" +
                           c.says + "\n")
        << c.name;
    const auto lines = lines_of(run.out);
    ASSERT_EQ(lines.size(), 1u) << c.name << ": " << run.out;
    EXPECT_EQ(Json::parse(lines[0])["record"]["Status code"], 301) << c.name;
    EXPECT_EQ((run.out + run.err).find("s3cret"), std::string::npos) << c.name;
  }
}

// Starts the program, sends `signal` once the first line is out and reads
// the rest of its output.
Outcome interrupted(const std::string& command, int signal, const std::string& err_path) {
  // Made before the fork: the child of a threaded process may not allocate.
  const std::string line = "exec " + command + " 2>" + testing::shell_word(err_path);
  int out[2];
  if (pipe(out) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    execl("/bin/sh", "sh", "-c", line.c_str(), nullptr);
    _exit(127);
  }
  close(out[1]);
  Outcome run;
  char buf[4096];
  ssize_t n;
  bool sent = false;
  while ((n = read(out[0], buf, sizeof buf)) > 0) {
    run.out.append(buf, static_cast<size_t>(n));
    if (!sent && run.out.find('\n') != std::string::npos) {
      kill(pid, signal);
      sent = true;
    }
  }
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.err = slurp(err_path);
  return run;
}

TEST_F(CrawlCommandTest, AnInterruptKeepsThePagesInHandAndWholeLines) {
  // Forty slow pages in a chain: the crawl is far from its end when stopped,
  // however long the program takes to act on the signal.
  for (int i = 0; i < 40; ++i) {
    site.set("/s" + std::to_string(i),
             html("S", {"/s" + std::to_string(i + 1), "/s" + std::to_string(i + 2)}, 500));
  }
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    site.server.clear_log();
    const Outcome run =
        interrupted(command("--threads 2 " + site.url("/s0")), signal, dir_ + ".err");
    EXPECT_EQ(run.status, 130) << signal << ": " << run.err;
    ASSERT_FALSE(run.out.empty()) << signal;
    EXPECT_EQ(run.out.back(), '\n') << signal;
    const auto lines = lines_of(run.out);
    std::set<std::string> served;
    for (const auto& r : site.server.requests()) {
      if (r.header("Host").rfind("site.test", 0) == 0) served.insert(site.url(r.target));
    }
    // Every page asked for was written, whole, and the crawl stopped early.
    // The stop left those it cut without reply, and so those a worker took
    // just before it, which never reached the site.
    std::set<std::string> written;
    for (const auto& line : lines) {
      const Json json = Json::parse(line);
      const std::string url = json["url"];
      written.insert(url);
      if (json["status"] == "no reply") {
        EXPECT_EQ(json["error"], "interrupted: the crawl is stopping") << signal << ": " << line;
      } else {
        EXPECT_EQ(json["status"], "completed") << signal << ": " << line;
        EXPECT_EQ(served.count(url), 1u) << signal << ": " << line;
      }
    }
    EXPECT_EQ(written.size(), lines.size()) << signal;
    for (const auto& url : served) EXPECT_EQ(written.count(url), 1u) << signal << ": " << url;
    EXPECT_LT(lines.size(), 20u) << signal;
  }
}

// Pages stalled on the network: the first interrupt ends their fetches
// within seconds, not at the page limit, and each gets its "no reply" line.
TEST_F(CrawlCommandTest, AnInterruptEndsTheFetchesUnderWay) {
  std::ofstream(dir_ + ".json") << dump_json(
      to_json(Value(config::overlay(*config::snapshot(), {{"HTTP_TIMEOUT", 60}}))));
  std::vector<std::string> links;
  for (int i = 0; i < 8; ++i) {
    links.push_back("/stall" + std::to_string(i));
    site.set(links.back(), ScriptedReply{.body = "late", .stall_ms = 120000});
  }
  site.set("/", html("Home", links));
  const auto stalls_asked = [&] {
    size_t n = 0;
    for (const auto& r : site.server.requests()) n += r.target.rfind("/stall", 0) == 0;
    return n;
  };
  const std::string out_path = dir_ + ".out";
  const int out_fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  std::chrono::steady_clock::time_point sent;
  testing::ProgramRun run = testing::spawn_program(
      {SITEAUDIT_BIN, "crawl", "--config", dir_ + ".json", "--threads", "4", site.url("/")}, out_fd,
      dir_ + ".err", [&](pid_t pid) {
        // Fetches stalled under way.
        for (int i = 0; i < 6000 && stalls_asked() == 0; ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        sent = std::chrono::steady_clock::now();
        kill(pid, SIGINT);
      });
  const double after_signal =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
  run.out = slurp(out_path);
  // The page limit is a minute: ten seconds are generous for a loaded
  // machine.
  EXPECT_LT(after_signal, 10) << run.err;
  EXPECT_EQ(run.status, 130) << run.err;
  EXPECT_NE(run.err.find("siteaudit: interrupted: the crawl is stopping"), std::string::npos)
      << run.err;
  std::set<std::string> asked;
  for (const auto& r : site.server.requests()) {
    if (r.target.rfind("/stall", 0) == 0 && r.header("Host").rfind("site.test", 0) == 0) {
      asked.insert(site.url(r.target));
    }
  }
  EXPECT_FALSE(asked.empty());
  // Those asked for, and any a worker took just before the stop.
  std::set<std::string> without_reply;
  for (const auto& line : lines_of(run.out)) {
    const Json json = Json::parse(line);
    if (json["url"] == site.url("/")) continue;
    EXPECT_EQ(json["status"], "no reply") << line;
    EXPECT_EQ(json["error"], "interrupted: the crawl is stopping") << line;
    without_reply.insert(json["url"].get<std::string>());
  }
  for (const auto& url : asked) EXPECT_EQ(without_reply.count(url), 1u) << url << "\n" << run.out;
}

// A page a failed write cuts short is told why: the write, not an interrupt
// that never came.
TEST_F(CrawlCommandTest, APageCutShortByAFailedWriteSaysWhichWriteFailed) {
  std::ofstream(dir_ + ".json") << dump_json(
      to_json(Value(config::overlay(*config::snapshot(), {{"HTTP_TIMEOUT", 60}}))));
  // The start's line fits the file-size limit; the line of "/big", with
  // its 5,000 links, does not, and it fails while "/stall" is fetched.
  std::vector<std::string> links;
  for (int i = 0; i < 5000; ++i) links.push_back("/page/" + std::to_string(i));
  site.set("/", html("Home", {"/stall", "/big"}));
  site.set("/big", html("Big", links));
  site.set("/stall", ScriptedReply{.body = "late", .stall_ms = 120000});
  const std::string out_path = dir_ + ".out";
  const int out_fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const testing::ProgramRun run =
      testing::spawn_program({SITEAUDIT_BIN, "crawl", "--config", dir_ + ".json", "--threads", "2",
                              "--log", site.url("/")},
                             out_fd, dir_ + ".err", nullptr, 64 << 10);
  EXPECT_EQ(run.status, 74) << run.err;
  EXPECT_EQ(lines_of(slurp(out_path)).size(), 1u);
  EXPECT_EQ(site.server.count("/stall"), 1u);
  EXPECT_NE(run.err.find("crawlProbe - Error during fetching url, , stopped by a failed write: "
                         "standard output: File too large"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(run.err.find("interrupted"), std::string::npos) << run.err;
}

// Standard output on a reader slower than the crawl holds the main thread
// in its writes: the interrupt still stops the workers at once, and the
// program ends once the lines in hand are written.
TEST_F(CrawlCommandTest, AnInterruptStopsTheCrawlWhileTheOutputIsSlow) {
  std::vector<std::string> links;
  for (int i = 0; i < 3000; ++i) {
    links.push_back("/p" + std::to_string(i));
    site.set(links.back(), html("P", {}));
  }
  site.set("/", html("Home", links));
  const auto pages_asked = [&] {
    size_t n = 0;
    for (const auto& r : site.server.requests()) {
      n += r.target.rfind("/p", 0) == 0 && r.header("Host").rfind("site.test", 0) == 0;
    }
    return n;
  };
  int out[2];
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  std::atomic<bool> reading{true};
  std::atomic<size_t> bytes_read{0};
  std::string written;
  // A reader that takes a little at a time, far slower than the crawl.
  std::thread reader([&] {
    char buf[512];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0) {
      written.append(buf, static_cast<size_t>(n));
      bytes_read += static_cast<size_t>(n);
      if (reading) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  size_t at_two_seconds = 0, at_four_seconds = 0;
  const testing::ProgramRun run = testing::spawn_program(
      {SITEAUDIT_BIN, "crawl", "--config", dir_ + ".json", "--threads", "4", site.url("/")}, out[1],
      dir_ + ".err", [&](pid_t pid) {
        // The crawl under way (a loaded machine may take long to start
        // it), then the pipe full.
        for (int i = 0; i < 6000 && bytes_read == 0; ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
        kill(pid, SIGINT);
        std::this_thread::sleep_for(std::chrono::seconds(2));
        at_two_seconds = pages_asked();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        at_four_seconds = pages_asked();
        reading = false;  // now read the rest at once
      });
  reader.join();
  close(out[0]);
  EXPECT_EQ(run.status, 130) << run.err;
  EXPECT_NE(run.err.find("siteaudit: interrupted: the crawl is stopping"), std::string::npos)
      << run.err;
  // No page asked for two seconds after the interrupt, and the crawl far
  // from its end.
  EXPECT_EQ(at_four_seconds, at_two_seconds);
  EXPECT_LT(at_four_seconds, links.size());
  ASSERT_FALSE(written.empty());
  EXPECT_EQ(written.back(), '\n');
  // Every page asked for has its line, whole.
  EXPECT_EQ(lines_of(written).size(), pages_asked() + 1);
}

// Threads the system refuses (a task limit): the crawl goes on with the
// workers it has and says how many could not start, or ends at once with 71
// when it has none. Before, it waited forever for the workers that never
// started.
TEST_F(CrawlCommandTest, WorkersThatCannotStartAreToldAndTheCrawlEnds) {
  star_site(10);
  struct {
    const char* name;
    std::string refusing;
    int status;
    std::string err;
    size_t lines;
  } cases[] = {
      {"two workers of eight run", testing::refusing_threads("libQt6Core", 2), 0,
       " of 8 workers could not start (Resource temporarily unavailable); the crawl goes on with ",
       11},
      {"no worker runs", testing::refusing_threads("libQt6Core"), 71,
       "siteaudit: the crawl stopped: no worker could start (Resource temporarily unavailable)\n",
       0},
      {"no interrupt watch", testing::refusing_threads("libstdc++"), 71,
       "siteaudit: the thread that watches for interrupts could not start: Resource temporarily "
       "unavailable\n",
       0},
  };
  for (const auto& c : cases) {
    site.server.clear_log();
    const Outcome run = testing::run_program(
        c.refusing + "timeout -k 10 120 " + command("--quiet --threads 8 " + site.url("/w")),
        dir_ + ".err");
    EXPECT_EQ(run.status, c.status) << c.name << ": " << run.err;
    EXPECT_NE(run.err.find(c.err), std::string::npos) << c.name << ": " << run.err;
    EXPECT_EQ(run.err.find("QThread"), std::string::npos) << c.name << ": " << run.err;
    const auto lines = lines_of(run.out);
    EXPECT_EQ(lines.size(), c.lines) << c.name << ": " << run.out;
    for (const auto& line : lines) {
      EXPECT_EQ(Json::parse(line)["status"], "completed") << c.name << ": " << line;
    }
    if (c.lines == 0) {
      EXPECT_EQ(site.server.requests().size(), 0u) << c.name;
    }
  }
}

// An interrupt ends a crawl whose other workers could not start: before,
// it printed "interrupted" and went on waiting for them.
TEST_F(CrawlCommandTest, AnInterruptEndsACrawlWithWorkersThatCannotStart) {
  for (int i = 0; i < 40; ++i) {
    site.set("/s" + std::to_string(i),
             html("S", {"/s" + std::to_string(i + 1), "/s" + std::to_string(i + 2)}, 500));
  }
  const std::string out_path = dir_ + ".out";
  const int out_fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const std::string refused =
      " of 4 workers could not start (Resource temporarily unavailable); the crawl goes on with ";
  // One interrupt, once some workers were refused, through the time limit,
  // which passes it on to the program alone (--foreground).
  const Outcome run = testing::spawn_program(
      {"/bin/sh", "-c",
       "exec " + testing::refusing_threads("libQt6Core", 1) + "timeout --foreground -k 60 120 " +
           command("--threads 4 " + site.url("/s0"))},
      out_fd, dir_ + ".err", [&](pid_t pid) {
        for (int i = 0; i < 6000 && slurp(dir_ + ".err").find(refused) == std::string::npos; ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(pid, SIGTERM);
      });
  EXPECT_EQ(run.status, 130) << run.err;
  EXPECT_NE(run.err.find(refused), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("siteaudit: interrupted\n"), std::string::npos) << run.err;
  EXPECT_FALSE(slurp(out_path).empty());
}

// The same under a real task limit, as a user the kernel holds to it: room
// for a few threads beside the process, fewer than the workers asked for.
TEST_F(CrawlCommandTest, UnderATaskLimitTheCrawlGoesOnWithTheWorkersItHas) {
  std::filesystem::permissions(temp_.path(), std::filesystem::perms::others_exec,
                               std::filesystem::perm_options::add);
  star_site(40);
  struct {
    int tasks;
    int status;
    std::string err;
    size_t lines;
  } cases[] = {
      {1, 71,
       "siteaudit: the thread that watches for interrupts could not start: Resource "
       "temporarily unavailable\n",
       0},
      {8, 0,
       " of 32 workers could not start (Resource temporarily unavailable); the crawl goes on "
       "with ",
       41},
  };
  for (const auto& c : cases) {
    const testing::TaskLimit limit = testing::task_limit(c.tasks, SITEAUDIT_BIN, {dir_ + ".json"});
    if (!limit.skip_reason.empty()) GTEST_SKIP() << limit.skip_reason;
    const Outcome run = testing::run_program(
        "timeout -k 10 120 " + limit.prefix + command("--quiet --threads 32 " + site.url("/w")),
        dir_ + ".err");
    EXPECT_EQ(run.status, c.status) << c.tasks << ": " << run.err;
    EXPECT_NE(run.err.find(c.err), std::string::npos) << c.tasks << ": " << run.err;
    EXPECT_EQ(lines_of(run.out).size(), c.lines) << c.tasks << ": " << run.out;
  }
}

}  // namespace
}  // namespace audit::host
