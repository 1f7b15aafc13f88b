// Site files, the host's address and the outside services, on loopback.
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <nlohmann/json.hpp>

#include "request/addresses.h"
#include "request/request.h"
#include "request/request_test_env.h"

namespace audit::testing {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

class RequestServices : public RequestNet {
 protected:
  // A Request that has fetched the site's front page.
  Request fetched(const std::string& base = "") {
    site.route("/", ScriptedReply{.body = "home"});
    Request r = logged();
    r.set_url(base.empty() ? site_url("/") : base + "/");
    EXPECT_TRUE(r.get_url().has_reply());
    return r;
  }
  std::string service_api(const std::string& path) const {
    return "http://services.test:" + std::to_string(services.port()) + path;
  }
  void service_settings(const Map& extra) { settings(extra, {services.resolve("services.test")}); }

  TestServer services;
};

TEST_F(RequestServices, RobotsFollowsRedirectsWithoutTheProxy) {
  site.route("/r1", ScriptedReply{.status = 302, .headers = {{"Location", "/r2"}}});
  site.route("/r2", ScriptedReply{.body = "User-agent: *"});
  site.route("/loop", ScriptedReply{.status = 301, .headers = {{"Location", "/loop"}}});
  struct {
    const char* name;
    ScriptedReply reply;
    int status;  // 0: no reply
    std::vector<int> history;
  } cases[] = {
      {"plain", {.body = "User-agent: *"}, 200, {}},
      {"missing", {.status = 404, .body = "no"}, 404, {}},
      {"two hops", {.status = 301, .headers = {{"Location", "/r1"}}}, 200, {301, 302}},
      {"to ftp", {.status = 302, .headers = {{"Location", "ftp://site.test/robots.txt"}}}, 0, {}},
      {"loop", {.status = 301, .headers = {{"Location", "/loop"}}}, 0, {}},
  };
  TestServer proxy;
  for (const auto& c : cases) {
    site.route("/robots.txt", c.reply);
    clear_lines();
    Request r = fetched();
    r.set_proxy(proxy.host_port());
    Reply reply = r.get_robots();
    EXPECT_EQ(r.robots_url, site_url("/robots.txt")) << c.name;
    EXPECT_EQ(reply.has_reply(), c.status != 0) << c.name;
    EXPECT_EQ(lines_with("Request - Error during getting robots, ").size(), c.status ? 0u : 1u)
        << c.name;
    if (c.status == 0) continue;
    EXPECT_TRUE(has_line("Request - Get robots, " + site_url("/robots.txt"))) << c.name;
    EXPECT_EQ(reply.status_code(), c.status) << c.name;
    EXPECT_EQ(reply.ok(), c.status < 400) << c.name;
    std::vector<int> hops;
    for (const Reply& h : reply.history()) hops.push_back(static_cast<int>(h.status_code()));
    EXPECT_EQ(hops, c.history) << c.name;
    if (c.status == 200) {
      EXPECT_EQ(reply.content(), "User-agent: *") << c.name;
    }
  }
  EXPECT_TRUE(proxy.requests().empty());
}

TEST_F(RequestServices, RedirectHopsAreCheckedBeforeAnyLookup) {
  const std::string port = std::to_string(site.port());
  settings({}, {"b\xC3\xBC"
                "cher.test:" +
                port + ":127.0.0.1"});
  struct {
    std::string location;
    const char* error;
  } cases[] = {
      {"http://site.test:0/robots.txt", "address with port 0"},
      {"http:///robots.txt", "address without a host"},  // libcurl would look up "robots.txt"
      {"//:" + port + "/robots.txt", "address without a host"},
      {"http://d\xC3\xBC"
       "rer.test:" +
           port + "/robots.txt",
       "host xn--drer-0ra.test not in RESOLVE"},
      {"http://unlisted.test/robots.txt", "host unlisted.test not in RESOLVE"},
      {"ftp://site.test/robots.txt", "only http and https addresses are fetched"},
  };
  ScopedLocale utf8("C.UTF-8");
  for (const auto& c : cases) {
    site.route("/robots.txt", ScriptedReply{.status = 302, .headers = {{"Location", c.location}}});
    site.route("/favicon.ico", ScriptedReply{.status = 301, .headers = {{"Location", c.location}}});
    clear_lines();
    Request r = fetched();
    site.clear_log();
    EXPECT_FALSE(r.get_robots().has_reply()) << c.location;
    EXPECT_EQ(r.get_favicon(), "None") << c.location;
    for (const char* what : {"robots", "favicon"}) {
      auto errors = lines_with(std::string("Request - Error during getting ") + what + ", , ");
      ASSERT_EQ(errors.size(), 1u) << what << " " << c.location;
      EXPECT_NE(errors[0].find("refused: " + std::string(c.error)), std::string::npos) << errors[0];
    }
    EXPECT_EQ(site.requests().size(), 2u) << c.location;  // the first hops only
  }
}

TEST_F(RequestServices, SiteFilesOverHttpsKeepThePort) {
  TestServer secure({.https = true});
  secure.route("/", ScriptedReply{.body = "home"});
  secure.route("/robots.txt", ScriptedReply{.body = "Disallow:"});
  secure.route("/favicon.ico", ScriptedReply{.headers = {{"Content-Type", "image/x-icon"}}});
  settings({}, {secure.resolve("site.test")});
  const std::string base = "https://site.test:" + std::to_string(secure.port());
  Request r = fetched(base);
  EXPECT_EQ(r.get_robots().content(), "Disallow:");
  EXPECT_EQ(r.robots_url, base + "/robots.txt");
  EXPECT_EQ(r.get_favicon(), base + "/favicon.ico");
}

TEST_F(RequestServices, FaviconAcceptsImageTypes) {
  site.route("/real.ico", ScriptedReply{.headers = {{"Content-Type", "image/x-icon"}}});
  struct {
    const char* name;
    ScriptedReply reply;
    bool found;
    bool error_line;
  } cases[] = {
      {"x-icon", {.headers = {{"Content-Type", "image/x-icon"}}}, true, false},
      {"registered type", {.headers = {{"Content-Type", "image/vnd.microsoft.icon"}}}, true, false},
      {"capitals", {.headers = {{"Content-Type", "Image/X-Icon"}}}, true, false},
      {"parameter", {.headers = {{"Content-Type", "image/x-icon; charset=binary"}}}, true, false},
      {"png", {.headers = {{"Content-Type", "image/png"}}}, true, false},
      {"gif", {.headers = {{"Content-Type", "image/gif"}}}, true, false},
      {"svg", {.headers = {{"Content-Type", "image/svg+xml"}}}, true, false},
      {"error page", {.headers = {{"Content-Type", "text/html"}}}, false, false},
      {"octet stream", {.headers = {{"Content-Type", "application/octet-stream"}}}, false, false},
      {"404 with icon type",
       {.status = 404, .headers = {{"Content-Type", "image/x-icon"}}},
       false,
       false},
      {"no content type", {}, false, true},
      {"redirect to an icon", {.status = 302, .headers = {{"Location", "/real.ico"}}}, true, false},
  };
  for (const auto& c : cases) {
    site.route("/favicon.ico", c.reply);
    clear_lines();
    Request r = fetched();
    std::string expected = c.found ? site_url("/favicon.ico") : "None";
    EXPECT_EQ(r.get_favicon(), expected) << c.name;
    EXPECT_EQ(r.favicon_url, site_url("/favicon.ico")) << c.name;
    EXPECT_EQ(lines_with("Request - Error during getting favicon, ").size(), c.error_line ? 1u : 0u)
        << c.name;
    if (!c.error_line) {
      EXPECT_TRUE(has_line("Request - Get favicon, " + expected)) << c.name;
    }
  }
}

TEST_F(RequestServices, ServicesGetTheExactTargetsWithoutUserInformation) {
  services.set_fallback(
      [](const ReceivedRequest& req) { return ScriptedReply{.body = "answer " + req.method}; });
  service_settings({{"ALEXA_API", Value(service_api("/alexa?url="))},
                    {"FACEBOOK_API", Value(service_api("/fb?ids="))},
                    {"TWITTER_API", Value(service_api("/tw?url="))},
                    {"PLUSONE_API", Value(service_api("/rpc"))},
                    {"PLUSONE_KEY", Value("k")}});
  const std::string host = "site.test:" + std::to_string(site.port());
  const std::string page = "http://" + host + "/a b?x=1&y=2#top";
  Request r = logged();
  r.set_url("http://user:pw@" + host + "/a b?x=1&y=2#top");
  EXPECT_EQ(r.get_alexa().content(), "answer GET");
  EXPECT_EQ(r.get_facebook().content(), "answer GET");
  EXPECT_EQ(r.get_twitter().content(), "answer GET");
  EXPECT_EQ(r.get_plusone().content(), "answer POST");
  EXPECT_EQ(r.alexa_url, service_api("/alexa?url=") + host);
  EXPECT_EQ(r.twitter_url, service_api("/tw?url=") + encode_query_value(page));
  EXPECT_EQ(r.plusone_url, service_api("/rpc"));

  auto received = services.requests();
  ASSERT_EQ(received.size(), 4u);
  EXPECT_EQ(received[0].target, "/alexa?url=" + host);
  EXPECT_EQ(received[1].target, "/fb?ids=" + host);
  EXPECT_EQ(received[2].target, "/tw?url=" + encode_query_value(page));
  const ReceivedRequest& rpc = received[3];
  EXPECT_EQ(rpc.method, "POST");
  EXPECT_EQ(rpc.target, "/rpc");
  EXPECT_EQ(rpc.header("Content-Type"), "application/json");
  EXPECT_EQ(rpc.header("User-Agent"), r.custom_headers.back().second);
  auto body = nlohmann::json::parse(rpc.body);
  EXPECT_EQ(body, nlohmann::json::parse(plusone_payload(page, "k")));
  EXPECT_EQ(body["params"]["id"], page);
  EXPECT_EQ(body["params"]["nolog"], "true");
  for (const auto& req : received) EXPECT_EQ(req.target.find("pw"), std::string::npos);
  EXPECT_TRUE(has_line("Request - Get plusone, reply(status=200, bytes=11)"));
}

TEST_F(RequestServices, SwitchedOffServicesSendNothing) {
  services.set_fallback([](const ReceivedRequest&) { return ScriptedReply{.body = "x"}; });
  service_settings({});  // every service address empty
  Request r = fetched();
  EXPECT_FALSE(r.get_alexa().has_reply());
  EXPECT_FALSE(r.get_facebook().has_reply());
  EXPECT_FALSE(r.get_twitter().has_reply());
  EXPECT_FALSE(r.get_plusone().has_reply());
  EXPECT_EQ(r.get_geolocalization(), "");
  EXPECT_TRUE(services.requests().empty());
  EXPECT_EQ(site.requests().size(), 1u);
  for (const char* what : {"alexa", "facebook", "twitter", "plusone", "geolocalization"}) {
    EXPECT_TRUE(has_line(std::string("Request - Get ") + what + ", service switched off")) << what;
  }
}

TEST_F(RequestServices, FailedServiceLeavesNoReplyAndAnErrorLine) {
  service_settings({{"ALEXA_API", Value("http://127.0.0.1:1/alexa?url=")}});
  Request r = fetched();
  Reply alexa = r.get_alexa();
  EXPECT_FALSE(alexa.has_reply());
  EXPECT_THROW(alexa.content(), std::runtime_error);
  EXPECT_EQ(lines_with("Request - Error during getting alexa, , ").size(), 1u);
}

// A page that answers at once must not wait on companions that stall: they
// give up after HTTP_COMPANION_TIMEOUT, not the page's HTTP_TIMEOUT.
TEST_F(RequestServices, CompanionsHaveTheirOwnTimeLimit) {
  // Well past the companions' limit, well within the page's: a loaded
  // machine cannot blur which limit ended the request.
  const ScriptedReply stalled{.body = "late", .stall_ms = 20000};
  site.route("/robots.txt", stalled);
  site.route("/favicon.ico", stalled);
  site.route("/profile/about", stalled);
  services.set_fallback([stalled](const ReceivedRequest&) { return stalled; });
  TestServer geo({.https = true, .names = {"geo.test"}});
  geo.set_fallback([stalled](const ReceivedRequest&) { return stalled; });
  settings({{"HTTP_TIMEOUT", Value(120)},
            {"HTTP_COMPANION_TIMEOUT", Value(1)},
            {"ALEXA_API", Value(service_api("/alexa?url="))},
            {"FACEBOOK_API", Value(service_api("/fb?ids="))},
            {"TWITTER_API", Value(service_api("/tw?url="))},
            {"PLUSONE_API", Value(service_api("/rpc"))},
            {"GEOLOCATION_HOST", Value("geo.test:" + std::to_string(geo.port()))}},
           {services.resolve("services.test"), geo.resolve("geo.test")});
  struct {
    const char* name;
    std::function<bool(Request&)> replied;
  } cases[] = {
      {"robots", [](Request& r) { return r.get_robots().has_reply(); }},
      {"favicon", [](Request& r) { return r.get_favicon() != "None"; }},
      {"alexa", [](Request& r) { return r.get_alexa().has_reply(); }},
      {"facebook", [](Request& r) { return r.get_facebook().has_reply(); }},
      {"twitter", [](Request& r) { return r.get_twitter().has_reply(); }},
      {"plusone", [](Request& r) { return r.get_plusone().has_reply(); }},
      {"geolocalization", [](Request& r) { return !r.get_geolocalization().empty(); }},
      {"googleplus",
       [&](Request& r) {
         try {
           return r.get_googleplus(site_url("/profile")).has_reply();
         } catch (const std::exception&) {
           return false;
         }
       }},
  };
  // One thread each, so that the stalls overlap.
  std::vector<Request> requests;
  for (size_t i = 0; i < std::size(cases); ++i) requests.push_back(fetched());
  std::vector<std::future<bool>> replies;
  for (size_t i = 0; i < std::size(cases); ++i) {
    replies.push_back(std::async(std::launch::async, cases[i].replied, std::ref(requests[i])));
  }
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string name = cases[i].name;
    EXPECT_FALSE(replies[i].get()) << name;
    auto errors = lines_with("Request - Error during getting " + name + ", , ");
    ASSERT_EQ(errors.size(), 1u) << name;
    EXPECT_NE(errors[0].find("timed out after 1 s (HTTP_COMPANION_TIMEOUT)"), std::string::npos)
        << errors[0];
  }
}

TEST_F(RequestServices, IpAndGeolocationThroughResolve) {
  TestServer geo({.https = true});
  geo.set_fallback([](const ReceivedRequest&) {
    return ScriptedReply{.headers = {{"Content-Type", "text/plain; charset=ISO-8859-2"}},
                         .body =
                             " \tOK;;PL;Zak\xB3"
                             "ad \n"};
  });
  settings({{"GEOLOCATION_HOST", Value("services.test:" + std::to_string(geo.port()))},
            {"IPINFODB_KEY", Value("K3yK3y")}},
           {geo.resolve("services.test")});
  Request r = fetched();
  EXPECT_EQ(r.get_geolocalization(),
            "OK;;PL;Zak\xC5\x82"
            "ad");
  EXPECT_EQ(r.get_ip(), "127.0.0.1");  // the port is not part of the name
  r.get_geolocalization();
  auto received = geo.requests();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].target, "/v3/ip-city/?key=K3yK3y&ip=0.0.0.0");
  EXPECT_EQ(received[1].target, "/v3/ip-city/?key=K3yK3y&ip=127.0.0.1");
  EXPECT_TRUE(received[1].tls);
  EXPECT_TRUE(has_line("Request - Get ip, 127.0.0.1"));

  // A refused service: the error line shows neither the key nor the address.
  settings({{"GEOLOCATION_HOST", Value("127.0.0.1:1")}, {"IPINFODB_KEY", Value("K3yK3y")}});
  r.get_geolocalization();
  EXPECT_EQ(lines_with("Request - Error during getting geolocalization, , ").size(), 1u);

  // An answer that echoes the query keeps the key out of the stored text.
  geo.set_fallback([](const ReceivedRequest& req) {
    return ScriptedReply{.status = 403, .body = "ERROR;invalid request " + req.target};
  });
  settings({{"GEOLOCATION_HOST", Value("services.test:" + std::to_string(geo.port()))},
            {"IPINFODB_KEY", Value("K3yK3y")}},
           {geo.resolve("services.test")});
  EXPECT_EQ(r.get_geolocalization(), "ERROR;invalid request /v3/ip-city/?key=***&ip=127.0.0.1");
  for (const std::string& line : lines()) {
    EXPECT_EQ(line.find("K3yK3y"), std::string::npos) << line;
  }
}

TEST_F(RequestServices, IpResolvesTheHostWithoutPortOrUserInformation) {
  struct {
    const char* netloc;
    bool resolve_only;
    const char* ip;
    std::vector<std::string> asked;
  } cases[] = {
      {"user:pw@KNOWN.test:8080", false, "10.1.2.3", {"known.test"}},
      {"10.9.8.7:81", true, "10.9.8.7", {}},
      {"[::1]:8080", true, "::1", {}},  // the address without brackets
      {"user:pw@[FE80::1]", false, "fe80::1", {}},
      {"unknown.test", false, "0.0.0.0", {"unknown.test"}},
      {"known.test", true, "0.0.0.0", {}},  // not pinned: no lookup at all
      {"", false, "0.0.0.0", {}},
  };
  for (const auto& c : cases) {
    settings({{"RESOLVE_ONLY", Value(c.resolve_only)}});
    auto resolver = std::make_shared<RecordingResolver>();
    clear_lines();
    Request r = logged({.http = nullptr, .resolver = resolver});
    r.netloc = c.netloc;
    EXPECT_EQ(r.get_ip(), c.ip) << c.netloc;
    EXPECT_EQ(resolver->asked, c.asked) << c.netloc;
    bool failed = std::string(c.ip) == "0.0.0.0";
    EXPECT_EQ(lines_with("Request - Error during getting ip, ").size(), failed ? 1u : 0u)
        << c.netloc;
  }
}

TEST_F(RequestServices, ProfileAboutPage) {
  services.set_fallback([](const ReceivedRequest&) { return ScriptedReply{.body = "profile"}; });
  service_settings({});
  const std::string base = service_api("");
  struct {
    std::string profile;
    std::string target;
  } cases[] = {
      {base + "/+me?rel=author", "/+me/about"},
      {base + "/+me?rel=author/posts", "/+me/posts/about"},
      {base + "/+me", "/+me/about"},
  };
  Request r = logged();
  for (const auto& c : cases) {
    services.clear_log();
    EXPECT_EQ(r.get_googleplus(c.profile).content(), "profile") << c.profile;
    ASSERT_EQ(services.requests().size(), 1u) << c.profile;
    EXPECT_EQ(services.requests()[0].target, c.target) << c.profile;
  }
  services.clear_log();
  for (std::string never : {"None", "Empty", "ftp://services.test/x", "http://127.0.0.1:1/x"}) {
    clear_lines();
    EXPECT_ANY_THROW(r.get_googleplus(never)) << never;
    EXPECT_EQ(lines_with("Request - Error during getting googleplus, , ").size(), 1u) << never;
  }
  EXPECT_TRUE(services.requests().empty());
}

}  // namespace
}  // namespace audit::testing
