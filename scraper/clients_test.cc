// The outside lookups: the profile check against the loopback server, the
// link-metrics and whois operations with fakes, and our own two clients
// against loopback stubs.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "config/config.h"
#include "scraper/link_metrics.h"
#include "scraper/scraper.h"
#include "scraper/scraper_test_util.h"
#include "scraper/whois_client.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_ca.h"
#include "tests/support/test_server.h"

namespace audit {
namespace {

using Lines = std::vector<std::string>;
using audit::testing::ReceivedRequest;
using audit::testing::ScriptedReply;
using audit::testing::TestCa;
using audit::testing::TestServer;

// Every test starts from default settings with RESOLVE_ONLY on, so a name no pin lists fails
// instead of going to DNS; TearDown restores plain defaults, and log_ captures the lines the
// scrapers write.
class ClientsTest : public ::testing::Test {
 protected:
  void SetUp() override { config::set_with_defaults({{"RESOLVE_ONLY", true}}); }
  void TearDown() override { config::set_with_defaults({}); }
  testing::LogCapture log_;
};

// The check fetches the profile URL with "/about" appended, which is why every route ends in
// /about: /p answers four contributor links, /blank an empty 200 and /gone a 404.
TEST_F(ClientsTest, ProfileCheckAgainstLoopback) {
  TestServer server;
  server.route(
      "/p/about",
      ScriptedReply{.status = 200,
                    .headers = {{"Content-Type", "text/html"}},
                    .body = "<html><body>"
                            "<a rel='contributor-to nofollow' href='http://other.test/'>o</a>"
                            "<a rel='contributor-to nofollow' href='http://www.site.test/x'>s</a>"
                            "<a rel='nofollow contributor-to' href='http://www.site.test/r'>r</a>"
                            "<a rel='contributor-to nofollow' href='http://other.test/'>o</a>"
                            "</body></html>"});
  server.route("/blank/about", ScriptedReply{.status = 200, .body = ""});
  server.route("/gone/about", ScriptedReply{.status = 404,
                                            .body = "<a rel='contributor-to "
                                                    "nofollow' href='x'>x</a>"});
  // One Scraper serves all cases, so each case depends only on its own arguments and not on
  // earlier calls.
  Scraper scraper;
  scraper.set_logging(1);
  const TextList sites = {"http://other.test/", "http://www.site.test/x", "http://www.site.test/r",
                          "http://other.test/"};
  // all_sites lists every contributor href in page order, duplicates kept and either rel word
  // order accepted, as the expected list of four shows.
  const struct {
    const char* name;
    std::string profile;
    std::string audited;
    bool connected;
    TextList all_sites;
    // Zero for profiles the check refuses to fetch: "None", "Empty" and a URL without a scheme.
    size_t requests;      // counted on the server
    bool failed = false;  // an error line instead of the info line
  } cases[] = {
      {"linked back", server.url("/p"), " http://www.site.test/page\x1C", true, sites, 1},
      {"www host needs www in the target", server.url("/p"), "http://www.other.test/", false, sites,
       1},
      {"empty host part never matches", server.url("/p"), "www.site.test/page", false, sites, 1},
      {"404", server.url("/gone"), "http://www.site.test/", false, {}, 1},
      {"200 with an empty page", server.url("/blank"), "http://www.site.test/", false, {}, 1, true},
      {"None is not fetched", "None", "http://www.site.test/", false, {}, 0},
      {"Empty is not fetched", "Empty", "http://www.site.test/", false, {}, 0},
      {"no scheme is not fetched",
       server.host_port() + "/p",
       "http://www.site.test/",
       false,
       {},
       0},
  };
  // In the first case the audited URL has a leading blank and a trailing \x1C byte and still
  // matches; a www target only matches links that also carry www; an audited URL without a scheme
  // never matches.
  for (const auto& c : cases) {
    // Clearing the server's log per case makes requests() count only this case's fetches.
    server.clear_log();
    const Connected got = scraper.googleplus_connection_check(c.profile, c.audited);
    EXPECT_EQ(got.connected, c.connected) << c.name;
    EXPECT_EQ(got.all_sites, c.all_sites) << c.name;
    EXPECT_EQ(server.requests().size(), c.requests) << c.name;
    // log_.take() empties the capture, so each case sees only its own lines: the error form for
    // the empty page, otherwise the info line ending in True or False.
    EXPECT_TRUE(testing::one_line_starting(
        log_.take(), c.failed ? "ERROR Scraper  - Error during G+ connection check, , "
                              : std::string("INFO Scraper - G+ connection check, ") +
                                    (c.connected ? "True" : "False")))
        << c.name;
  }
}

// The inner block destroys the server, leaving a URL whose port its server no longer listens on.
TEST_F(ClientsTest, ProfileCheckOnAClosedPort) {
  std::string closed;
  {
    TestServer gone;
    closed = gone.url("/p");
  }
  Scraper scraper;
  scraper.set_logging(1);
  const Connected got = scraper.googleplus_connection_check(closed, "http://site.test/");
  EXPECT_FALSE(got.connected);
  EXPECT_TRUE(got.all_sites.empty());
  const Lines lines = log_.take();
  ASSERT_FALSE(lines.empty());
  // rfind with position 0 is a starts-with test: the last line must be the error line.
  EXPECT_EQ(lines.back().rfind("ERROR Scraper  - Error during G+ connection check, , ", 0), 0u)
      << lines.back();
}

// Records the calls; rows are returned as given, a non-map row fails reading.
class FakeLinkMetrics : public LinkMetricsClient {
 public:
  // Returns the same reply for every call and records in asked one line per call: the first URL
  // (and for links the first filter), the column mask and the limit.
  explicit FakeLinkMetrics(List reply) : reply_(std::move(reply)) {}
  List urlMetrics(const std::vector<std::string>& urls, uint64_t cols) override {
    asked.push_back(urls.at(0) + " cols=" + std::to_string(cols));
    return reply_;
  }
  List links(const std::string& url, const LinksOptions& options) override {
    asked.push_back(url + " filter=" + options.filters.at(0) + " cols=" +
                    std::to_string(options.targetCols) + " limit=" + std::to_string(options.Limit));
    return reply_;
  }
  Lines asked;

 private:
  List reply_;
};

// The factory ignores its two string arguments and reports the client it creates through `fake`;
// fake stays null until the scraper calls the factory, so tests read it only after a scrape.
std::unique_ptr<Scraper> with_link_metrics(List reply, FakeLinkMetrics** fake) {
  ScraperEnv env;
  env.link_metrics = [reply, fake](const std::string&, const std::string&) {
    auto client = std::make_unique<FakeLinkMetrics>(reply);
    *fake = client.get();
    return client;
  };
  auto scraper = std::make_unique<Scraper>(std::move(env));
  scraper->set_logging(1);
  return scraper;
}

// An http root is queried without its scheme ("site.test/a"), an https root whole. A row lacking
// upa, or no row, logs an error while keeping what was read: "7" and an empty page authority.
TEST_F(ClientsTest, Mozrank) {
  const uint64_t cols = LinkMetricsClient::domainAuthority | LinkMetricsClient::pageAuthority;
  const struct {
    const char* name;
    std::string root;
    List reply;
    std::string asked;
    std::string da, pa;
    bool error;
  } cases[] = {
      {"both", "http://site.test/a", List{Map{{"pda", 50}, {"upa", 40.5}}}, "site.test/a", "50",
       "40.5", false},
      {"https root queried whole", "https://site.test/", List{Map{{"pda", 1}, {"upa", 2}}},
       "https://site.test/", "1", "2", false},
      {"pda without upa", "http://site.test/", List{Map{{"pda", 7}}}, "site.test/", "7", "", true},
      {"no result", "http://site.test/", List{}, "site.test/", "", "", true},
  };
  for (const auto& c : cases) {
    FakeLinkMetrics* fake = nullptr;
    auto scraper = with_link_metrics(c.reply, &fake);
    scraper->set_root_url(c.root);
    // Drops lines written while setting up, so the check sees only the scrape's lines.
    log_.take();
    const Mozrank rank = scraper->scrape_mozrank();
    EXPECT_EQ(fake->asked, Lines{c.asked + " cols=" + std::to_string(cols)}) << c.name;
    EXPECT_EQ(to_text(rank.domain_authority), c.da) << c.name;
    EXPECT_EQ(to_text(rank.page_authority), c.pa) << c.name;
    EXPECT_TRUE(testing::one_line_starting(
        log_.take(), c.error ? "ERROR Scraper  - Error during scrape mozrank, , "
                             : "INFO Scraper - scrape mozrank, "))
        << c.name;
  }
}

// Rows come back reversed ("C", "B", "A"); the query asks for external links with the free column
// set and a limit of 1000.
TEST_F(ClientsTest, Mozlinks) {
  FakeLinkMetrics* fake = nullptr;
  auto scraper =
      with_link_metrics(List{Map{{"uu", "A"}}, Map{{"uu", "B"}}, Map{{"uu", "C"}}}, &fake);
  scraper->set_root_url("http://site.test/");
  log_.take();
  EXPECT_EQ(scraper->scrape_mozlinks(), (TextList{"C", "B", "A"}));
  EXPECT_EQ(fake->asked, Lines{"site.test/ filter=external cols=" +
                               std::to_string(LinkMetricsClient::freeCols) + " limit=1000"});
  EXPECT_EQ(log_.take(), Lines{"INFO Scraper - scrape mozlinks, 3"});

  // The third row is no map and fails reading, yet the two rows before it are kept, reversed, and
  // one error line is logged.
  auto failing = with_link_metrics(List{Map{{"uu", "A"}}, Map{{"uu", "B"}}, Value("row")}, &fake);
  EXPECT_EQ(failing->scrape_mozlinks(), (TextList{"B", "A"}));
  EXPECT_TRUE(
      testing::one_line_starting(log_.take(), "ERROR Scraper  - Error during scrape mozlinks, , "));
}

// Returns the scripted items unchanged on every query.
class FakeWhois : public WhoisClient {
 public:
  explicit FakeWhois(std::vector<std::string> reply) : reply_(std::move(reply)) {}
  std::vector<std::string> query() override { return reply_; }

 private:
  std::vector<std::string> reply_;
};

TEST_F(ClientsTest, WhoisThroughAFakeClient) {
  const struct {
    const char* name;
    std::string root;
    std::vector<std::string> reply;
    std::string domain;
    TextList lines;
    std::string created, modified, renewal;
  } cases[] = {
      {"fields",
       "http://www.site.test/",
       {"srv", "Domain: x\nCreated: 1\r\n\nUpdated (modified): 2\n"},
       "site.test",
       {"Domain: x", "Created: 1\r", "Updated (modified): 2"},
       "Created: 1\r",
       "Updated (modified): 2",
       "None"},
      {"www. only at the start",
       "http://a.www.site.test/",
       {"srv", "renewal 1\nRENEWAL 2"},
       "a.www.site.test",
       {"renewal 1", "RENEWAL 2"},
       "None",
       "None",
       "RENEWAL 2"},
      {"one line fills two fields",
       "http://site.test/",
       {"srv", "Created or Modified: 3\n"},
       "site.test",
       {"Created or Modified: 3"},
       "Created or Modified: 3",
       "Created or Modified: 3",
       "None"},
      {"fewer than two items",
       "http://site.test/",
       {"srv"},
       "site.test",
       {},
       "None",
       "None",
       "None"},
  };
  for (const auto& c : cases) {
    std::string asked;
    ScraperEnv env;
    // Records the domain the scraper asks about before handing out the fake.
    env.whois = [&](const std::string& domain) {
      asked = domain;
      return std::make_unique<FakeWhois>(c.reply);
    };
    Scraper scraper(std::move(env));
    scraper.set_logging(1);
    scraper.set_root_url(c.root);
    log_.take();
    const Whois w = scraper.scrape_whois();
    EXPECT_EQ(asked, c.domain) << c.name;
    EXPECT_EQ(scraper.whois, c.lines) << c.name;
    EXPECT_EQ(w.created, c.created) << c.name;
    EXPECT_EQ(w.modified, c.modified) << c.name;
    EXPECT_EQ(w.renewal, c.renewal) << c.name;
    // The info line ends right after its comma.
    EXPECT_EQ(log_.take(), Lines{"INFO Scraper - scrape whois, "}) << c.name;
  }
}

// A one-shot whois server on 127.0.0.1: records the query line, answers.
class WhoisStub {
 public:
  // Binding port 0 lets the kernel pick a free loopback port, read back with getsockname; the
  // thread serves one client only: it reads until a newline, sends the answer and closes.
  explicit WhoisStub(std::string answer) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 1);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this, answer] {
      const int client = ::accept(fd_, nullptr, nullptr);
      if (client < 0) return;
      char buffer[512];
      // Stops at the query's line end or when the peer closes or errs.
      while (received_.find('\n') == std::string::npos) {
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        received_.append(buffer, static_cast<size_t>(n));
      }
      ::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
      ::close(client);
    });
  }
  // Shutting down the listening socket ends an accept that is still waiting, so join returns when
  // no client ever connected.
  ~WhoisStub() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  int port() const { return port_; }
  // Joining first makes received_ complete and no longer written; the joined thread is replaced by
  // an empty one, so the destructor's join still has a joinable thread.
  std::string received() {
    thread_.join();
    thread_ = std::thread([] {});
    return received_;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::string received_;
  std::thread thread_;
};

// RESOLVE pins whois.test to the stub's port, which RESOLVE_ONLY would otherwise refuse; the query
// returns the server name and the raw answer, and the stub receives the domain ended by CRLF.
TEST_F(ClientsTest, TcpWhoisClientOnLoopback) {
  WhoisStub stub("Domain Name: SITE.TEST\r\nCreation Date: 2001\r\n");
  config::update({{"WHOIS_SERVER", "whois.test"},
                  {"RESOLVE", List{"whois.test:" + std::to_string(stub.port()) + ":127.0.0.1"}}});
  TcpWhoisClient client("site.test", "", stub.port());
  EXPECT_EQ(client.query(),
            (std::vector<std::string>{"whois.test",
                                      "Domain Name: SITE.TEST\r\nCreation Date: 2001\r\n"}));
  EXPECT_EQ(stub.received(), "site.test\r\n");
}

// Each case must throw: a domain with a line break or blank, an empty domain, an empty
// WHOIS_SERVER, and a server name that no pin lists while RESOLVE_ONLY is on.
TEST_F(ClientsTest, TcpWhoisClientRefusesBeforeConnecting) {
  const struct {
    const char* name;
    std::string domain;
    std::string server;
  } cases[] = {
      {"line break in the domain", "site.test\r\nevil", "127.0.0.1"},
      {"blank in the domain", "site.test; rm", "127.0.0.1"},
      {"empty domain", "", "127.0.0.1"},
      {"switched off", "site.test", ""},
      {"unpinned name", "site.test", "whois.unpinned.test"},
  };
  for (const auto& c : cases) {
    config::update({{"WHOIS_SERVER", c.server}});
    TcpWhoisClient client(c.domain, "", 1);
    EXPECT_THROW(client.query(), std::runtime_error) << c.name;
  }
}

// Records the one request it gets and answers as scripted.
class FakeHttp : public HttpClient {
 public:
  // Records every request; a non-empty fail_with throws HttpError with that text followed by the
  // URL, so a test can see how the URL appears in an error.
  Reply send(const HttpRequest& request, const HttpSettings&) override {
    sent.push_back(request);
    if (!fail_with.empty()) throw HttpError(fail_with + request.url);
    ReplyData data;
    data.status_code = status;
    data.content = body;
    return Reply(std::move(data));
  }
  std::vector<HttpRequest> sent;
  int64_t status = 200;
  std::string body;
  std::string fail_with;
};

// The fixed clock returns 1000000 and the URL carries Expires=1000300, 300 later; that expiry is
// the one the expected signature is computed for.
TEST_F(ClientsTest, MozClientSignsRequestsAndHidesTheSecret) {
  config::update({{"MOZ_API", "https://127.0.0.1:9/ls"}});
  EXPECT_EQ(moz_signature("id", "secret", 1000300), "7oSJEKhMdG539p7Y8r7coVF+Km8=");
  auto http = std::make_shared<FakeHttp>();
  http->body = "[{\"upa\": 4.5, \"pda\": 3}]";
  MozClient client("id", "secret", http, [] { return int64_t{1000000}; });
  const List rows = client.urlMetrics({"site.test/"}, LinkMetricsClient::domainAuthority);
  ASSERT_EQ(http->sent.size(), 1u);
  EXPECT_EQ(http->sent[0].method, "POST");
  EXPECT_EQ(http->sent[0].url,
            "https://127.0.0.1:9/ls/url-metrics/?Cols=68719476736&AccessID=id&Expires=1000300"
            "&Signature=7oHDAVaFjN044f7V5b9kwXA%2BZj8%3D");
  // The body is a JSON array of the queried URLs.
  EXPECT_EQ(http->sent[0].body, "[\"site.test/\"]");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(to_text(rows[0]), "{'upa': 4.5, 'pda': 3}");  // the reply's member order

  http->body = "[{\"uu\": \"a.test/\"}]";
  client.links("site.test/", {{"external"}, LinkMetricsClient::freeCols, 25});
  // The target goes percent-encoded into the path: "site.test/" becomes "site.test%2F".
  EXPECT_EQ(http->sent[1].url.rfind("https://127.0.0.1:9/ls/links/site.test%2F?", 0), 0u);
  EXPECT_NE(http->sent[1].url.find("Filter=external&TargetCols=18468&Limit=25&AccessID=id"),
            std::string::npos);

  // The failure text contains the request URL, and the checks require the signature to show as
  // "***" and the secret never to appear.
  http->fail_with = "could not connect to ";
  try {
    client.links("site.test/", {});
    ADD_FAILURE() << "no failure";
  } catch (const std::exception& e) {
    const std::string text = e.what();
    // Equal positions mean the first "Signature=" in the text is the masked one.
    EXPECT_EQ(text.find("Signature=***"), text.find("Signature=")) << text;
    EXPECT_EQ(text.find("secret"), std::string::npos) << text;
  }
  http->fail_with.clear();
  // A 401 reply becomes a std::runtime_error.
  http->status = 401;
  EXPECT_THROW(client.urlMetrics({"x"}, 1), std::runtime_error);
}

// An empty MOZ_API (the default), a plain http one or empty credentials keep
// the client off: no request, the neutral result and one error line.
TEST_F(ClientsTest, SwitchedOffLinkMetricsSendNothing) {
  const struct {
    const char* name;
    std::string api;
    std::string id;
    std::string error;
  } cases[] = {
      {"empty MOZ_API", "", "id", "the link-metrics service is switched off (MOZ_API is empty)"},
      {"plain http", "http://127.0.0.1:9/ls", "id", "MOZ_API is not an https address"},
      {"empty credentials", "https://127.0.0.1:9/ls", "", "link-metrics credentials are not set"},
  };
  // The factory hands out a real MozClient over a FakeHttp; the refusal happens inside the client,
  // so sent stays empty and both scrapes log the same reason.
  for (const auto& c : cases) {
    config::update({{"MOZ_API", c.api}});
    auto http = std::make_shared<FakeHttp>();
    ScraperEnv env;
    env.link_metrics = [&](const std::string&, const std::string&) {
      return std::make_unique<MozClient>(c.id, "secret", http);
    };
    Scraper scraper(std::move(env));
    scraper.set_logging(1);
    scraper.set_root_url("http://site.test/");
    log_.take();
    const Mozrank rank = scraper.scrape_mozrank();
    EXPECT_EQ(to_text(rank.domain_authority), "") << c.name;
    EXPECT_EQ(to_text(rank.page_authority), "") << c.name;
    EXPECT_TRUE(scraper.scrape_mozlinks().empty()) << c.name;
    EXPECT_TRUE(http->sent.empty()) << c.name;
    // One error line per scrape, mozrank first, each ending with the client's reason.
    EXPECT_EQ(log_.take(), (Lines{"ERROR Scraper  - Error during scrape mozrank, , " + c.error,
                                  "ERROR Scraper  - Error during scrape mozlinks, , " + c.error}))
        << c.name;
  }
}

// A Scraper made with settings of its own: its Request, its link-metrics
// client and its whois client obey them, whatever the process configuration
// says (here it pins no name, RESOLVE_ONLY on).
TEST_F(ClientsTest, AScrapersOwnSettingsReachEachOfItsClients) {
  // An https server answers everything with one metrics row, reached as services.test by both the
  // profile check and the metrics query.
  TestServer server({.https = true});
  server.set_fallback([](const ReceivedRequest&) {
    return ScriptedReply{.status = 200, .body = R"([{"pda": 50, "upa": 40}])"};
  });
  const std::string base = "https://services.test:" + std::to_string(server.port());
  config::update({{"MOZ_API", base + "/ls"},
                  {"MOZ_ACCESS_ID", "id"},
                  {"MOZ_SECRET_KEY", "secret"},
                  {"WHOIS_SERVER", "whois.test"}});
  // own starts from the process settings and then replaces the pins and the CA file; only this
  // Scraper sees them, while the process configuration still pins no name.
  HttpSettings own = settings_from_config();
  // No whois server listens on the loopback port 43: the pin shows in a
  // refused connection instead of a name refused before any.
  own.resolve = {server.resolve("services.test"), "whois.test:43:127.0.0.1"};
  own.ca_file = TestCa::get().ca_file;

  Scraper scraper(ScraperEnv{}, own);
  scraper.set_logging(1);
  scraper.set_root_url("http://site.test/");
  log_.take();
  scraper.googleplus_connection_check(base + "/p", "http://site.test/");
  const Mozrank rank = scraper.scrape_mozrank();
  // The whois lookup goes through the own pin to loopback port 43 and fails on the connection, not
  // on a name check.
  scraper.scrape_whois();

  std::vector<std::string> paths;
  // Twenty characters are enough to tell the profile fetch from the metrics query; the whois
  // lookup never reaches this server.
  for (const ReceivedRequest& r : server.requests()) paths.push_back(r.path().substr(0, 20));
  EXPECT_EQ(paths, (Lines{"/p/about", "/ls/url-metrics/?Col"}));
  EXPECT_EQ(to_text(rank.domain_authority), "50");
  // No line may say "not in RESOLVE": every name the three clients used was found in the Scraper's
  // own pins.
  for (const std::string& line : log_.take()) {
    EXPECT_EQ(line.find("not in RESOLVE"), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace audit
