// Construction, the setters, the page fetch and the reply accessors, on
// loopback.
#include "request/request.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "request/request_test_env.h"

namespace audit::testing {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

TEST_F(RequestNet, ConstructionNeedsUserAgents) {
  // Wrong lists that only an unchecked set lets in.
  const auto user_agents = [](Value agents) {
    config::set(config::overlay(config::defaults(), {{"USERAGENTS", std::move(agents)}}));
  };
  user_agents(List{});
  EXPECT_THROW(Request(), std::invalid_argument);
  user_agents("UA-one/1.0");
  EXPECT_THROW(Request(), config::ConfigError);
  // An entry that is not a text is turned to text.
  user_agents(List{Value(7)});
  EXPECT_EQ(Request().custom_headers.back(),
            std::make_pair(std::string("User-Agent"), std::string("7")));
  settings({});
  Request r;
  EXPECT_EQ(r.LOGGING, 0);
  EXPECT_EQ(r.proxy, std::nullopt);
  EXPECT_FALSE(r.parsed_url.has_value());
  EXPECT_FALSE(r.response.has_reply());
  EXPECT_EQ(r.ip, "0.0.0.0");
  EXPECT_EQ(r.status_code, Value(""));
  EXPECT_EQ(r.cookies, Value(List{}));
}

// A Request's limits and name pins are those it was made with: what the
// configuration says later decides nothing for it.
TEST_F(RequestNet, ObeysTheHttpSettingsItWasMadeWith) {
  site.route("/", ScriptedReply{.body = "home"});
  site.route("/stall", ScriptedReply{.body = "late", .stall_ms = 120000});
  Request made_earlier;  // the site pinned
  HttpSettings own = made_earlier.http_settings();
  own.timeout_s = 1;
  // From now on the configuration pins nothing and waits a minute.
  settings({{"RESOLVE", Value(List{})}});
  Request made_now;
  Request given(RequestEnv{}, own);
  struct {
    const char* name;
    Request* request;
    const char* path;
    const char* error;  // "" for a reply
  } cases[] = {
      {"made before the change", &made_earlier, "/", ""},
      {"given its own settings", &given, "/", ""},
      {"its own time limit", &given, "/stall", "timed out after 1 s (HTTP_TIMEOUT)"},
      {"made after the change", &made_now, "/", "not in RESOLVE"},
  };
  for (const auto& c : cases) {
    c.request->set_url(site_url(c.path));
    const Reply reply = c.request->get_url();
    EXPECT_EQ(reply.has_reply(), *c.error == '\0') << c.name << ": " << c.request->last_error();
    EXPECT_NE(c.request->last_error().find(c.error), std::string::npos)
        << c.name << ": " << c.request->last_error();
  }
  // The host's address comes from the same pins.
  given.netloc = "site.test:" + std::to_string(site.port());
  EXPECT_EQ(given.get_ip(), "127.0.0.1");
}

TEST_F(RequestNet, HeaderSetGoesOutInOrderWithOneUserAgentPerObject) {
  site.route("/", ScriptedReply{.body = "hello"});
  Request r = logged();
  r.set_url(site_url("/"));
  r.get_url();
  r.get_url();
  const Headers expected = {
      {"Host", "site.test:" + std::to_string(site.port())},
      {"Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,image/webp,*/*;q=0.8"},
      {"Accept-Encoding", "gzip,deflate,sdch"},
      {"Accept-Language", "pl-PL,pl;q=0.8,en-US;q=0.6,en;q=0.4"},
      {"User-Agent", r.custom_headers.back().second},
  };
  auto received = site.requests();
  ASSERT_EQ(received.size(), 2u);
  for (const auto& req : received) EXPECT_EQ(req.headers, expected);
  EXPECT_NE(std::find(kUserAgents.begin(), kUserAgents.end(), Value(expected.back().second)),
            kUserAgents.end());
}

TEST_F(RequestNet, ObjectsWorkOnSeveralThreadsAtOnce) {
  site.route("/t", ScriptedReply{.body = "threaded"});
  std::atomic<int> ok{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      Request r;
      r.set_url(site_url("/t"));
      for (int k = 0; k < 5; ++k) {
        Reply reply = r.get_url();
        if (reply.has_reply() && reply.content() == "threaded") ++ok;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 40);
}

TEST_F(RequestNet, SetUrlAddsHttpUnlessTheAddressBeginsWithIt) {
  struct {
    const char* in;
    const char* stored;
  } cases[] = {
      {"example.com/x", "http://example.com/x"},
      {"HTTP://x", "http://HTTP://x"},
      {" http://x", "http:// http://x"},
      {"", "http://"},
      {"https://x/y", "https://x/y"},
      {"http://x", "http://x"},
  };
  for (const auto& c : cases) {
    Request r;
    r.set_url(c.in);
    EXPECT_EQ(r.url, c.stored) << c.in;
    EXPECT_TRUE(r.parsed_url.has_value()) << c.in;
  }
  // A rejected address is stored all the same, without parts.
  Request r = logged();
  r.set_url("http://[site.test/");
  EXPECT_EQ(r.url, "http://[site.test/");
  EXPECT_FALSE(r.parsed_url.has_value());
  EXPECT_EQ(lines_with("Request - Error during setting url, , ").size(), 1u);
  // The empty address cannot be fetched.
  r.set_url("");
  EXPECT_FALSE(r.get_url().has_reply());
  EXPECT_EQ(lines_with("Request - Error during getting url, , ").size(), 1u);
}

TEST_F(RequestNet, PageFetchFollowsNoRedirectAndTakesAnyStatus) {
  struct {
    int status;
    Headers headers;
  } cases[] = {
      {200, {}},
      {301, {{"Location", "/target"}}},
      {302, {{"Location", "http://other.test/"}}},
      {404, {}},
      {500, {}},
  };
  site.route("/target", ScriptedReply{.body = "target"});
  for (const auto& c : cases) {
    site.route("/page", ScriptedReply{.status = c.status, .headers = c.headers, .body = "page"});
    site.clear_log();
    Request r;
    r.set_url(site_url("/page"));
    Reply reply = r.get_url();
    ASSERT_TRUE(reply.has_reply()) << c.status;
    EXPECT_EQ(reply.status_code(), c.status);
    EXPECT_EQ(r.get_status_code(), Value(c.status));
    EXPECT_EQ(r.get_text(), "page") << c.status;
    EXPECT_TRUE(r.get_history().empty()) << c.status;
    for (const auto& [name, value] : c.headers) EXPECT_EQ(r.get_headers().at(name), value);
    EXPECT_EQ(site.requests().size(), 1u) << c.status;
    EXPECT_EQ(r.netloc, "site.test:" + std::to_string(site.port()));
    EXPECT_EQ(r.scheme, "http");
  }
}

TEST_F(RequestNet, AddressIsRequotedOnTheWire) {
  site.set_fallback([](const ReceivedRequest&) { return ScriptedReply{.body = "ok"}; });
  Request r;
  r.set_url(site_url("/a b/\xC5\x82?q=%zz&r=%41#frag"));
  ASSERT_TRUE(r.get_url().has_reply());
  EXPECT_EQ(r.url, site_url("/a b/\xC5\x82?q=%zz&r=%41#frag"));  // stored as given
  EXPECT_EQ(site.requests().at(0).target, "/a%20b/%C5%82?q=%zz&r=%41");
}

TEST_F(RequestNet, CodedBodiesAreDecoded) {
  const std::string body(3000, 'z');
  for (auto coding : {ScriptedReply::Coding::kGzip, ScriptedReply::Coding::kDeflate,
                      ScriptedReply::Coding::kIdentity}) {
    site.route("/coded", ScriptedReply{.body = body, .coding = coding});
    clear_lines();
    Request r = logged();
    r.set_url(site_url("/coded"));
    r.get_url();
    EXPECT_EQ(r.get_text(), body) << static_cast<int>(coding);
    EXPECT_TRUE(has_line("Request - Get text, 3000")) << static_cast<int>(coding);
  }
}

TEST_F(RequestNet, EncodingCookiesAndHeadersOfTheReply) {
  struct {
    const char* name;
    Headers headers;
    Value encoding;
    size_t cookie_names;  // 0: "None"
  } cases[] = {
      {"charset and two cookies",
       {{"Content-Type", "text/html; charset=ISO-8859-2"},
        {"Set-Cookie", "a=1; Path=/"},
        {"Set-Cookie", "b=2; Path=/"}},
       Value("ISO-8859-2"),
       2},
      {"no charset, no cookie", {{"Content-Type", "text/html"}}, Value(), 0},
  };
  for (const auto& c : cases) {
    site.route("/c", ScriptedReply{.headers = c.headers, .body = "x"});
    Request r = logged();
    r.set_url(site_url("/c"));
    r.get_url();
    EXPECT_EQ(r.get_encoding(), c.encoding) << c.name;
    EXPECT_EQ(r.get_headers().at("content-type"), c.headers[0].second) << c.name;
    Value cookies = r.get_cookies();
    if (c.cookie_names == 0) {
      EXPECT_EQ(cookies, Value("None")) << c.name;
      continue;
    }
    const CookieTable& table = cookies.as_cookies();
    ASSERT_EQ(table.size(), 1u) << c.name;
    ASSERT_EQ(table.entries()[0].second.size(), 1u) << c.name;
    const auto& names = table.entries()[0].second.entries()[0].second;
    EXPECT_EQ(names.size(), c.cookie_names) << c.name;
    EXPECT_EQ(names.at("b").value, "2");
  }
  EXPECT_TRUE(has_line("Request - Get cookies, None"));
}

TEST_F(RequestNet, RepeatedHeadersKeepEachValue) {
  const std::string dated = "a=1; Expires=Wed, 21 Oct 2037 07:28:00 GMT; Path=/";
  site.route(
      "/", ScriptedReply{
               .headers = {{"Set-Cookie", dated}, {"X-Note", "one"}, {"set-cookie", "b=2; Path=/"}},
               .body = "x"});
  Request r;
  r.set_url(site_url("/"));
  r.get_url();
  const HeaderMap headers = r.get_headers();
  EXPECT_EQ(headers.values("Set-Cookie"), (std::vector<std::string>{dated, "b=2; Path=/"}));
  ASSERT_GE(headers.fields().size(), 2u);
  EXPECT_EQ(headers.fields()[0].name, "Set-Cookie");
  EXPECT_EQ(headers.fields()[1].name, "X-Note");
  EXPECT_EQ(r.get_cookies().as_cookies().at("site.test").at("/").size(), 2u);
}

TEST_F(RequestNet, NoCookieCarriesOverButTheConnectionDoes) {
  site.route("/", ScriptedReply{.headers = {{"Set-Cookie", "sid=1; Path=/"}}, .body = "x"});
  site.route("/robots.txt", ScriptedReply{.body = "User-agent: *"});
  Request r;
  r.set_url(site_url("/"));
  r.get_url();
  r.get_robots();
  r.get_url();
  auto received = site.requests();
  ASSERT_EQ(received.size(), 3u);
  for (const auto& req : received) EXPECT_FALSE(req.has_header("Cookie")) << req.target;
  EXPECT_EQ(received[2].connection, received[0].connection);
}

// A status check reads the body to its end (the connection stays usable)
// without keeping it, and the body cap still holds.
TEST_F(RequestNet, DiscardedBodyKeepsStatusConnectionAndCap) {
  site.route("/", ScriptedReply{.status = 301, .body = std::string(3000, 'b')});
  struct {
    const char* name;
    int64_t cap;
    bool reply;
  } cases[] = {{"under the cap", 4096, true}, {"over the cap", 1024, false}};
  for (const auto& c : cases) {
    settings({{"HTTP_MAX_BODY", Value(c.cap)}});
    site.clear_log();
    Request r;
    r.discard_body = true;
    r.set_url(site_url("/"));
    const Reply first = r.get_url();
    ASSERT_EQ(first.has_reply(), c.reply) << c.name;
    if (!c.reply) continue;
    EXPECT_EQ(first.status_code(), 301) << c.name;
    EXPECT_EQ(first.content(), "") << c.name;
    r.get_url();
    const auto received = site.requests();
    ASSERT_EQ(received.size(), 2u) << c.name;
    EXPECT_EQ(received[1].connection, received[0].connection) << c.name;
  }
}

TEST_F(RequestNet, FreshObjectAccessorsLogAndKeepTheirInitialValues) {
  Request r = logged();
  EXPECT_EQ(r.get_status_code(), Value(""));
  EXPECT_EQ(r.get_encoding(), Value(""));
  EXPECT_TRUE(r.get_headers().empty());
  EXPECT_EQ(r.get_cookies(), Value(List{}));
  EXPECT_TRUE(r.get_history().empty());
  EXPECT_EQ(r.get_text(), "");
  for (const char* what : {"status code", "encoding", "headers", "cookies", "history", "text"}) {
    EXPECT_TRUE(has_line(std::string("Request - Error during getting ") + what + ", , no reply"))
        << what;
  }
}

TEST_F(RequestNet, FailedFetchNeverHandsBackTheEarlierReply) {
  site.route("/a", ScriptedReply{.status = 200, .body = "page A"});
  site.route("/b", ScriptedReply{.drop_connection = true});
  Request r = logged();
  r.set_url(site_url("/a"));
  ASSERT_EQ(r.get_url().status_code(), 200);
  EXPECT_EQ(r.get_status_code(), Value(200));
  r.set_url(site_url("/b"));
  Reply second = r.get_url();
  EXPECT_FALSE(second.has_reply());
  EXPECT_FALSE(r.response.has_reply());
  EXPECT_THROW(second.status_code(), std::runtime_error);
  // The accessors fail and keep what they copied from page A.
  EXPECT_EQ(r.get_status_code(), Value(200));
  EXPECT_EQ(r.netloc, "site.test:" + std::to_string(site.port()));
  EXPECT_EQ(lines_with("Request - Error during getting url, , ").size(), 1u);
}

TEST_F(RequestNet, LimitsFailTheFetch) {
  // The stall outlasts any test run: only the time limit can end the fetch.
  site.route("/stall", ScriptedReply{.body = "late", .stall_ms = 120000});
  site.route("/big", ScriptedReply{.body = std::string(5000, 'x')});
  site.route("/big-gzip",
             ScriptedReply{.body = std::string(5000, 'x'), .coding = ScriptedReply::Coding::kGzip});
  struct {
    const char* path;
    int time_limit;  // short only where time is the case
    const char* error;
  } cases[] = {
      {"/stall", 1, "timed out"},
      {"/big", 60, "HTTP_MAX_BODY"},
      {"/big-gzip", 60, "HTTP_MAX_BODY"},  // the cap counts decoded bytes
  };
  for (const auto& c : cases) {
    settings({{"HTTP_TIMEOUT", Value(c.time_limit)}, {"HTTP_MAX_BODY", Value(4096)}});
    clear_lines();
    Request r = logged();
    r.set_url(site_url(c.path));
    EXPECT_FALSE(r.get_url().has_reply()) << c.path;
    auto errors = lines_with("Request - Error during getting url, , ");
    ASSERT_EQ(errors.size(), 1u) << c.path;
    EXPECT_NE(errors[0].find(c.error), std::string::npos) << errors[0];
  }
  // A followed request keeps every hop's body in its history: the cap holds
  // for all of them together.
  site.route("/hop/about", ScriptedReply{.status = 302,
                                         .headers = {{"Location", "/hop-target"}},
                                         .body = std::string(3000, 'r')});
  site.route("/hop-target", ScriptedReply{.body = std::string(3000, 't')});
  clear_lines();
  Request r = logged();
  EXPECT_ANY_THROW(r.get_googleplus(site_url("/hop")));
  auto errors = lines_with("Request - Error during getting googleplus, , ");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("HTTP_MAX_BODY"), std::string::npos) << errors[0];
}

TEST_F(RequestNet, PageKeepsItsTimeLimitUnlessMarkedCompanion) {
  site.route("/stall", ScriptedReply{.body = "late", .stall_ms = 120000});
  struct {
    bool companion;
    int page_limit;
    int companion_limit;
    const char* error;
  } cases[] = {
      {false, 1, 60, "timed out after 1 s (HTTP_TIMEOUT)"},
      {true, 60, 1, "timed out after 1 s (HTTP_COMPANION_TIMEOUT)"},
  };
  for (const auto& c : cases) {
    settings({{"HTTP_TIMEOUT", Value(c.page_limit)},
              {"HTTP_COMPANION_TIMEOUT", Value(c.companion_limit)}});
    Request r;
    r.companion = c.companion;
    r.set_url(site_url("/stall"));
    EXPECT_FALSE(r.get_url().has_reply()) << c.error;
    EXPECT_NE(r.last_error().find(c.error), std::string::npos) << r.last_error();
  }
}

TEST_F(RequestNet, RefusedAddressesFailBeforeAnyLookup) {
  const std::string port = std::to_string(site.port());
  const std::string unicode =
      "b\xC3\xBC"
      "cher.test";
  settings({}, {unicode + ":" + port + ":127.0.0.1"});
  struct {
    std::string url;
    std::optional<std::string> proxy;
    const char* error;
  } cases[] = {
      {"http://unlisted.test/", std::nullopt, "host unlisted.test not in RESOLVE"},
      {"http://unlisted.test/", "", "host unlisted.test not in RESOLVE"},  // "" is no proxy
      {site_url("/"), "http://unlisted-proxy.test:3128", "proxy host unlisted-proxy.test not in"},
      {site_url("/"), "unlisted-proxy.test", "proxy host unlisted-proxy.test not in RESOLVE"},
      {"http://site.test:0/", std::nullopt, "address with port 0"},
      {site_url("/"), "site.test:0", "proxy address with port 0"},
      {"http:///site.test", std::nullopt, "address without a host"},
      // Pinned in its Unicode form, and looked up in its IDNA form: another
      // port is not pinned.
      {"http://" + unicode + ":1/", std::nullopt, "host xn--bcher-kva.test not in RESOLVE"},
  };
  ScopedLocale utf8("C.UTF-8");
  for (const auto& c : cases) {
    clear_lines();
    Request r = logged();
    r.set_proxy(c.proxy);
    r.set_url(c.url);
    EXPECT_FALSE(r.get_url().has_reply()) << c.url;
    EXPECT_NE(r.last_error().find(c.error), std::string::npos) << c.url << ": " << r.last_error();
    EXPECT_EQ(lines_with("Request - Error during getting url, , ").size(), 1u) << c.url;
  }
  EXPECT_TRUE(site.requests().empty());
}

TEST_F(RequestNet, InternationalNamesArePinnedInTheirIdnaForm) {
  site.route("/", ScriptedReply{.body = "idn"});
  const std::string port = std::to_string(site.port());
  settings({}, {"xn--bcher-kva.test:" + port + ":127.0.0.1"});
  ScopedLocale utf8("C.UTF-8");
  Request r;
  r.set_url(
      "http://B\xC3\x9C"
      "cher.test:" +
      port + "/");
  ASSERT_TRUE(r.get_url().has_reply()) << r.last_error();
  EXPECT_EQ(site.requests().at(0).header("Host"), "xn--bcher-kva.test:" + port);
}

TEST_F(RequestNet, ProxyGetsTheAbsoluteTargetAndStaysSet) {
  TestServer proxy;
  proxy.set_fallback([](const ReceivedRequest&) { return ScriptedReply{.body = "via proxy"}; });
  site.route("/p", ScriptedReply{.body = "direct"});
  Request r = logged();
  r.set_proxy(proxy.host_port());
  r.set_url(site_url("/p"));
  EXPECT_EQ(r.get_url().content(), "via proxy");
  r.set_proxy(std::nullopt);  // keeps the proxy
  EXPECT_EQ(r.get_url().content(), "via proxy");
  auto received = proxy.requests();
  ASSERT_EQ(received.size(), 2u);
  for (const auto& req : received) EXPECT_EQ(req.target, site_url("/p"));
  EXPECT_TRUE(site.requests().empty());
  ASSERT_TRUE(r.proxy.has_value());
  EXPECT_EQ(r.proxy->at("http"), proxy.host_port());
  EXPECT_EQ(r.proxy->at("https"), proxy.host_port());

  // No value on a fresh object: a direct fetch, and the line all the same.
  // The proxy variables of the environment are not honoured.
  const std::string env_proxy = "http://" + proxy.host_port();
  setenv("http_proxy", env_proxy.c_str(), 1);
  setenv("ALL_PROXY", env_proxy.c_str(), 1);
  Request direct = logged();
  direct.set_proxy(std::nullopt);
  direct.set_url(site_url("/p"));
  EXPECT_EQ(direct.get_url().content(), "direct");
  unsetenv("http_proxy");
  unsetenv("ALL_PROXY");
  EXPECT_TRUE(has_line("Request - Proxy set, None"));
  EXPECT_EQ(proxy.requests().size(), 2u);
}

TEST_F(RequestNet, CertificatesAreChecked) {
  TestServer trusted({.https = true});
  TestServer untrusted({.https = true, .untrusted = true});
  for (TestServer* s : {&trusted, &untrusted}) s->route("/", ScriptedReply{.body = "secure"});
  struct {
    const char* name;
    TestServer* server;
    std::string ca_file;
    bool ok;
  } cases[] = {
      {"test CA", &trusted, TestCa::get().ca_file, true},
      {"system CAs only", &trusted, "/etc/ssl/certs/ca-certificates.crt", false},
      {"self-signed", &untrusted, TestCa::get().ca_file, false},
  };
  for (const auto& c : cases) {
    settings({{"CA_FILE", Value(c.ca_file)}}, {c.server->resolve("site.test")});
    Request r;
    r.set_url("https://site.test:" + std::to_string(c.server->port()) + "/");
    Reply reply = r.get_url();
    EXPECT_EQ(reply.has_reply(), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(reply.content(), "secure") << c.name;
    }
  }
}

TEST_F(RequestNet, PasswordsNeverReachTheLog) {
  TestServer proxy;
  proxy.set_fallback([](const ReceivedRequest&) { return ScriptedReply{.body = "ok"}; });
  Request r = logged();
  r.set_proxy("http://puser:s3cret@" + proxy.host_port());
  r.set_url("http://user:s3cret@site.test:" + std::to_string(site.port()) + "/");
  r.get_url();
  r.set_proxy("http://puser:s3cret@127.0.0.1:1");  // refused: an error line
  r.get_url();
  r.get_robots();
  // A password may hold blanks, in a bare proxy address and in the page's.
  r.set_proxy("puser:s3cret s3cret@127.0.0.1:1");
  r.set_url("http://user:s3cret s3cret@site.test:" + std::to_string(site.port()) + "/");
  r.get_url();
  ASSERT_TRUE(has_line("Request - Proxy set, http://puser:***@" + proxy.host_port()));
  EXPECT_TRUE(has_line("Request - Proxy set, puser:***@127.0.0.1:1"));
  ASSERT_EQ(lines_with("Request - Error during getting url, , ").size(), 2u);
  for (const std::string& line : lines()) {
    EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
  }
  EXPECT_EQ(proxy.requests().at(0).header("Proxy-Authorization").rfind("Basic ", 0), 0u);
}

}  // namespace
}  // namespace audit::testing
