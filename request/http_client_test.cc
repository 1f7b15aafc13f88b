// The libcurl client on its own: what it refuses before sending, and the
// reasons it gives when no reply arrives; on loopback.
#include "request/http_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "request/request_test_env.h"

namespace audit::testing {
namespace {

TEST(HttpClient, RefusedBeforeAnyLookup) {
  const std::string unicode =
      "b\xC3\xBC"
      "cher.test";
  HttpSettings s;
  s.resolve_only = true;
  s.resolve = {"site.test:80:127.0.0.1", "site.test:8080:127.0.0.1", "proxy.test:3128:127.0.0.1",
               unicode + ":80:127.0.0.1", "xn--caf-dma.test:80:127.0.0.1"};
  struct {
    const char* name;
    std::string url;
    std::optional<std::string> proxy;
    bool resolve_only;
    const char* locale;
    std::string refusal;  // "" when the address may go out
  } cases[] = {
      {"pinned", "http://Site.Test:8080/x", std::nullopt, true, "C", ""},
      {"pinned proxy", "http://elsewhere.test/", "proxy.test:3128", true, "C", ""},
      {"literal", "http://127.0.0.1:9/", std::nullopt, true, "C", ""},
      {"not pinned", "http://other.test/", std::nullopt, true, "C",
       "host other.test not in RESOLVE"},
      {"pinned on another port", "https://site.test/", std::nullopt, true, "C",
       "host site.test not in RESOLVE"},
      {"not pinned, RESOLVE_ONLY off", "http://other.test/", std::nullopt, false, "C", ""},
      // A fully qualified name is the host its pin names.
      {"trailing dot", "http://site.test./", std::nullopt, true, "C", ""},
      {"trailing dot, not pinned", "http://other.test./", std::nullopt, true, "C",
       "host other.test. not in RESOLVE"},
      {"proxy not pinned", "http://site.test/", "http://other-proxy.test:3128", true, "C",
       "proxy host other-proxy.test not in RESOLVE"},
      {"port 0", "http://site.test:0/", std::nullopt, true, "C", "address with port 0"},
      {"port 0 written 00", "http://site.test:00/", std::nullopt, false, "C",
       "address with port 0"},
      {"port 0 on a literal", "http://127.0.0.1:0/", std::nullopt, false, "C",
       "address with port 0"},
      {"proxy port 0", "http://site.test/", "proxy.test:0", true, "C", "proxy address with port 0"},
      {"no host, path read as one", "http:///path", std::nullopt, false, "C",
       "address without a host"},
      {"no host, one slash", "http:/path", std::nullopt, false, "C", "address without a host"},
      {"no host, only a port", "http://:80/", std::nullopt, false, "C", "address without a host"},
      {"port out of range", "http://site.test:65536/", std::nullopt, false, "C",
       "malformed address: Port number was not a decimal number between 0 and 65535"},
      {"ftp", "ftp://site.test/", std::nullopt, false, "C",
       "only http and https addresses are fetched"},
      {"no scheme", "site.test/x", std::nullopt, false, "C",
       "only http and https addresses are fetched"},
      // libcurl looks an international name up in its IDNA form, which
      // depends on the locale; a pin in the Unicode form is read in that
      // form too.
      {"international name pinned in Unicode", "http://" + unicode + "/", std::nullopt, true,
       "C.UTF-8", ""},
      {"international name not pinned", "http://d\xC3\xBCrer.test/", std::nullopt, true, "C.UTF-8",
       "host xn--drer-0ra.test not in RESOLVE"},
      {"international name pinned in IDNA form", "http://caf\xC3\xA9.test/", std::nullopt, true,
       "C.UTF-8", ""},
      {"international name in the C locale", "http://" + unicode + "/", std::nullopt, true, "C",
       "host " + unicode + " has no IDNA form libcurl can look up"},
  };
  for (const auto& c : cases) {
    ScopedLocale locale(c.locale);
    HttpSettings settings = s;
    settings.resolve_only = c.resolve_only;
    EXPECT_EQ(refusal_before_lookup(c.url, c.proxy, settings), c.refusal) << c.name;
  }
}

TEST(HttpClient, AProxySchemeRefusalNamesEverySchemeAccepted) {
  for (const char* scheme : {"http", "https", "socks", "socks4", "socks4a", "socks5", "socks5h"}) {
    EXPECT_EQ(proxy_address_refusal(std::string(scheme) + "://proxy.test:1080"), "") << scheme;
  }
  EXPECT_EQ(proxy_address_refusal("ftp://proxy.test:21"),
            "proxy address with a scheme other than http, https, socks, socks4, socks4a, socks5 "
            "or socks5h");
}

class HttpClientNet : public RequestNet {
 protected:
  // The site pinned, nothing else resolvable.
  HttpSettings pinned() const {
    HttpSettings s;
    s.resolve = {site.resolve("site.test")};
    s.resolve_only = true;
    s.ca_file = TestCa::get().ca_file;
    s.timeout_s = 60;
    return s;
  }
  // The HttpError text of sending `request`, or "" when a reply came.
  static std::string error_of(const HttpRequest& request, const HttpSettings& s) {
    try {
      curl_client()->send(request, s);
      return "";
    } catch (const HttpError& e) {
      return e.what();
    }
  }
};

TEST_F(HttpClientNet, LimitsLibcurlOrWeRefuseFailLoudly) {
  site.route("/", ScriptedReply{.body = "home"});
  struct {
    const char* name;
    void (*spoil)(HttpSettings&);
    const char* named;  // in the error text
  } cases[] = {
      {"negative connect limit", [](HttpSettings& s) { s.connect_timeout_s = -1; },
       "CURLOPT_CONNECTTIMEOUT"},
      {"connect limit beyond libcurl's range",
       [](HttpSettings& s) { s.connect_timeout_s = 10'000'000'000; }, "CURLOPT_CONNECTTIMEOUT"},
      {"negative total limit", [](HttpSettings& s) { s.timeout_s = -1; }, "HTTP_TIMEOUT"},
      {"total limit that would overflow the clock",
       [](HttpSettings& s) { s.timeout_s = 10'000'000'000; }, "HTTP_TIMEOUT"},
      {"negative body cap", [](HttpSettings& s) { s.max_body = -1; }, "HTTP_MAX_BODY"},
  };
  const HttpRequest request{.url = site_url("/")};
  ASSERT_EQ(error_of(request, pinned()), "");
  for (const auto& c : cases) {
    HttpSettings s = pinned();
    c.spoil(s);
    const std::string error = error_of(request, s);
    EXPECT_NE(error.find(c.named), std::string::npos) << c.name << ": " << error;
  }
  EXPECT_EQ(site.requests().size(), 1u);
}

// Why no reply came, in plain words, from libcurl's result; never a password.
TEST_F(HttpClientNet, FailuresSayWhy) {
  TestServer untrusted({.https = true, .untrusted = true});
  untrusted.route("/", ScriptedReply{.body = "secure"});
  TestServer trusted({.https = true});
  trusted.route("/", ScriptedReply{.body = "secure"});
  site.route("/stall", ScriptedReply{.body = "late", .stall_ms = 120000});
  site.route("/big", ScriptedReply{.body = std::string(5000, 'x')});
  site.route("/ssh", ScriptedReply{.raw = "SSH-2.0-OpenSSH_9.2p1 Debian-2\r\n"});
  site.route("/bad-status", ScriptedReply{.raw = "HTTP/1.1 abc\r\n\r\n"});
  site.route("/drop", ScriptedReply{.drop_connection = true});
  const std::string port = std::to_string(site.port());
  struct {
    const char* name;
    std::string url;
    void (*adjust)(HttpSettings&);
    std::string reason;
    std::optional<std::string> proxy = std::nullopt;
  } cases[] = {
      {"refused", "http://u:s3cret@127.0.0.1:1/", nullptr,
       "connection refused by 127.0.0.1 port 1"},
      // Only the user information is masked, never a password's letters
      // or digits inside the reason's words.
      {"refused, a one-letter password", "http://u:o@127.0.0.1:1/", nullptr,
       "connection refused by 127.0.0.1 port 1"},
      {"refused, a one-digit password", "http://u:1@127.0.0.1:1/", nullptr,
       "connection refused by 127.0.0.1 port 1"},
      {"refused by the proxy, a one-letter password", "http://site.test:" + port + "/", nullptr,
       "connection refused by 127.0.0.1 port 1", "http://p:o@127.0.0.1:1"},
      // libcurl quotes the proxy whole.
      {"proxy of another scheme", "http://site.test:" + port + "/", nullptr,
       "could not connect to 127.0.0.1 port 1: Unsupported proxy scheme for "
       "'ftp://p:***@127.0.0.1:1'",
       "ftp://p:s3cret@127.0.0.1:1"},
      {"timed out", "http://site.test:" + port + "/stall", [](HttpSettings& s) { s.timeout_s = 1; },
       "timed out after 1 s (HTTP_TIMEOUT)"},
      // A plain HTTP port waits for a request line that a TLS greeting never ends.
      {"TLS to a plain port", "https://site.test:" + port + "/",
       [](HttpSettings& s) { s.connect_timeout_s = 1; },
       "connected to site.test port " + port +
           ", but the TLS handshake got no answer within 1 s (HTTP_CONNECT_TIMEOUT)"},
      {"self-signed certificate", "https://127.0.0.1:" + std::to_string(untrusted.port()) + "/",
       nullptr, "certificate not trusted: SSL certificate problem: self-signed certificate"},
      {"CA file unreadable", "https://127.0.0.1:" + std::to_string(trusted.port()) + "/",
       [](HttpSettings& s) { s.ca_file = "/nonexistent/ca.pem"; },
       "trusted certificates (CA_FILE /nonexistent/ca.pem) cannot be read"},
      {"body over the cap", "http://site.test:" + port + "/big",
       [](HttpSettings& s) { s.max_body = 4096; }, "body over the 4096-byte cap (HTTP_MAX_BODY)"},
      {"not HTTP", "http://site.test:" + port + "/ssh", nullptr, "not HTTP"},
      {"not an HTTP status line", "http://site.test:" + port + "/bad-status", nullptr, "not HTTP"},
      {"no reply", "http://site.test:" + port + "/drop", nullptr,
       "no reply: the server closed the connection without answering"},
      {"not pinned", "http://u:s3cret@unlisted.test/", nullptr,
       "host unlisted.test not in RESOLVE"},
      {"other scheme", "ftp://u:s3cret@site.test/", nullptr,
       "only http and https addresses are fetched"},
  };
  for (const auto& c : cases) {
    HttpSettings s = pinned();
    if (c.adjust != nullptr) c.adjust(s);
    const std::string error = error_of(HttpRequest{.url = c.url, .proxy = c.proxy}, s);
    EXPECT_EQ(error.rfind(c.reason, 0), 0u) << c.name << ": " << error;
    EXPECT_EQ(error.find("s3cret"), std::string::npos) << c.name << ": " << error;
  }
}

// A worker told to stop waits for no reply: the request under way ends
// within seconds, however long its limit, and none begins after the stop.
TEST_F(HttpClientNet, AStopEndsTheRequestUnderWayAndRefusesNewOnes) {
  site.route("/stall", ScriptedReply{.body = "late", .stall_ms = 120000});
  site.route("/", ScriptedReply{.body = "home"});
  struct {
    const char* name;
    std::shared_ptr<HttpClient> client;
    const char* path;
    bool stopped_before;  // else 300 ms into the request
    size_t received;      // requests that reach the site
  } cases[] = {
      {"stalled reply", curl_client(), "/stall", false, 1},
      {"stalled reply on a kept handle", curl_session_client(), "/stall", false, 1},
      {"already stopped", curl_client(), "/", true, 0},
  };
  for (const auto& c : cases) {
    site.clear_log();
    std::stop_source stop;
    if (c.stopped_before) stop.request_stop();
    std::thread stopper([&stop] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      stop.request_stop();
    });
    const auto started = std::chrono::steady_clock::now();
    std::string error;
    try {
      c.client->send(HttpRequest{.url = site_url(c.path), .stop = stop.get_token()}, pinned());
    } catch (const HttpError& e) {
      error = e.what();
    }
    const auto took = std::chrono::steady_clock::now() - started;
    stopper.join();
    EXPECT_EQ(error, kStoppedReason) << c.name;
    // The limit is a minute: well under it, with room for a loaded machine.
    EXPECT_LT(took, std::chrono::seconds(10)) << c.name;
    EXPECT_EQ(site.requests().size(), c.received) << c.name;
  }
  // A request without the stop goes out.
  EXPECT_EQ(error_of(HttpRequest{.url = site_url("/")}, pinned()), "");
}

}  // namespace
}  // namespace audit::testing
