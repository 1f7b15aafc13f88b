/*
 * Drives TestServer end to end through two clients: `fetch`, a libcurl transfer that takes no
 * settings from the environment and collects the header lines and body, and `raw_exchange`, which
 * writes exact bytes on one socket and reads until close, to check the wire format byte for byte.
 * Each test registers routes or a fallback, makes requests, then checks what the client got and
 * what the server logged.
 */
#include "tests/support/test_server.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "tests/support/test_ca.h"

namespace audit::testing {
namespace {

// Result of one `fetch`; `status` stays 0 when no response arrived, as with a dropped connection.
struct Fetched {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::vector<std::string> header_lines;  // raw lines, CRLF stripped, status line first
  std::string body;
};

struct FetchOptions {
  std::string proxy = {};  // host:port, or "" for none
  std::string ca_file = {};
  std::vector<std::string> resolve = {};
  long timeout_ms = 10000;
  std::string post = {};  // POST this body when not empty
};

// libcurl write callback: returning anything but `size * n` would make libcurl abort the transfer.
size_t collect(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

size_t collect_header(char* data, size_t size, size_t n, void* out) {
  std::string line(data, size * n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (!line.empty()) static_cast<std::vector<std::string>*>(out)->push_back(line);
  return size * n;
}

// A plain libcurl fetch: only what the test bed needs, nothing from the environment.
Fetched fetch(const std::string& url, const FetchOptions& opt = {}) {
  Fetched out;
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> resolve(nullptr, curl_slist_free_all);
  for (const std::string& entry : opt.resolve) {
    // `curl_slist_append` returns the new head, so ownership passes through release/reset and the
    // unique_ptr always holds the current list.
    resolve.reset(curl_slist_append(resolve.release(), entry.c_str()));
  }
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  // Keeps libcurl from using signals for its timeouts, which matters because tests run clients on
  // their own threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // An empty proxy string turns off every proxy, including any named in environment variables.
  curl_easy_setopt(c, CURLOPT_PROXY, opt.proxy.c_str());
  // An empty string offers every coding libcurl supports and has it decode the body, so `body`
  // holds the plain text.
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, opt.timeout_ms);
  curl_easy_setopt(c, CURLOPT_RESOLVE, resolve.get());
  if (!opt.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, opt.ca_file.c_str());
  // libcurl sends POSTFIELDS with Content-Type application/x-www-form-urlencoded, which the proxy
  // test checks.
  if (!opt.post.empty()) curl_easy_setopt(c, CURLOPT_POSTFIELDS, opt.post.c_str());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &out.body);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, collect_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &out.header_lines);
  out.code = curl_easy_perform(c);
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &out.status);
  return out;
}

// Sends `request` on a fresh connection and returns every byte until the server closes.
std::string raw_exchange(int port, const std::string& request) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A 5 s receive timeout bounds the read loop if the server never closes.
  timeval tv{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::string out;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
          static_cast<ssize_t>(request.size())) {
    char buf[4096];
    // Ends at close (0) or on error or timeout (-1); whatever arrived before is returned.
    for (ssize_t got; (got = ::recv(fd, buf, sizeof buf, 0)) > 0;) out.append(buf, got);
  }
  ::close(fd);
  return out;
}

TEST(TestServerTest, ScriptedReplyIsSentAsWritten) {
  TestServer server;
  server.route("/page?x=1", ScriptedReply{.status = 299,
                                          .reason = "Odd",
                                          .headers = {{"X-B", "2"}, {"x-a", "1"}, {"X-B", "3"}},
                                          .body = "hello"});
  Fetched got = fetch(server.url("/page?x=1"));
  ASSERT_EQ(got.code, CURLE_OK);
  EXPECT_EQ(got.body, "hello");
  // Headers come back in order, with their case and duplicates kept; Content-Length: 5 (for
  // "hello") is added last, and no Connection header because the connection stays open.
  std::vector<std::string> want = {"HTTP/1.1 299 Odd", "X-B: 2", "x-a: 1", "X-B: 3",
                                   "Content-Length: 5"};
  EXPECT_EQ(got.header_lines, want);

  Fetched missing = fetch(server.url("/page"));  // query is part of the route
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, "not found");
  EXPECT_EQ(server.count("/page?x=1"), 1u);
  // The unmatched request served by the fallback is still logged.
  EXPECT_EQ(server.count("/page"), 1u);
}

TEST(TestServerTest, CompressedBodiesDecode) {
  struct {
    ScriptedReply::Coding coding;
    const char* header;
  } cases[] = {{ScriptedReply::Coding::kGzip, "Content-Encoding: gzip"},
               {ScriptedReply::Coding::kDeflate, "Content-Encoding: deflate"}};
  TestServer server;
  const std::string text(5000, 'z');
  for (const auto& c : cases) {
    // Routing the same path again replaces the earlier reply, so each case is served its own
    // coding.
    server.route("/c", ScriptedReply{.body = text, .coding = c.coding});
    Fetched got = fetch(server.url("/c"));
    ASSERT_EQ(got.code, CURLE_OK) << c.header;
    EXPECT_EQ(got.body, text) << c.header;
    EXPECT_NE(std::find(got.header_lines.begin(), got.header_lines.end(), c.header),
              got.header_lines.end())
        << c.header;
  }
}

TEST(TestServerTest, RepliesAndFaultsReachTheClient) {
  struct {
    const char* name;
    ScriptedReply reply;
    long timeout_ms;
    CURLcode want;
  } cases[] = {
      {"drop", ScriptedReply{.drop_connection = true}, 60000, CURLE_GOT_NOTHING},
      {"stall", ScriptedReply{.stall_ms = 120000}, 200, CURLE_OPERATION_TIMEDOUT},
      {"short body", ScriptedReply{.headers = {{"Content-Length", "10"}}, .body = "abc"}, 60000,
       CURLE_PARTIAL_FILE},
      {"no length", ScriptedReply{.body = "until close", .omit_content_length = true}, 60000,
       CURLE_OK},
      {"chunked", ScriptedReply{.body = std::string(9000, 'c'), .chunked = true}, 60000, CURLE_OK},
      {"large", ScriptedReply{.body = std::string(3 << 20, 'L')}, 60000, CURLE_OK},
  };
  // The cases run in order: a dropped connection gives nothing, a 200 ms client timeout cuts the
  // stall, an explicit Content-Length of 10 over a 3-byte body makes the close look truncated, a
  // body without length is read until close, and 9000 chunked bytes travel as chunks of 4096, 4096
  // and 808, followed by a 3 MiB body.
  TestServer server;
  for (const auto& c : cases) {
    server.route("/f", c.reply);
    Fetched got = fetch(server.url("/f"), {.timeout_ms = c.timeout_ms});
    EXPECT_EQ(got.code, c.want) << c.name << ": " << curl_easy_strerror(got.code);
    // Bodies are compared only for cases that should succeed.
    if (c.want == CURLE_OK) {
      EXPECT_EQ(got.body, c.reply.body) << c.name;
    }
  }
}

TEST(TestServerTest, StopsPromptlyWithAStalledReplyPending) {
  auto server = std::make_unique<TestServer>();
  server->route("/slow", ScriptedReply{.stall_ms = 600000});
  Fetched got;
  // The client timeout of twenty minutes outlasts the stall, so only the server stopping can end
  // this fetch.
  std::thread client([&] { got = fetch(server->url("/slow"), {.timeout_ms = 1200000}); });
  while (server->count("/slow") == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  auto start = std::chrono::steady_clock::now();
  // Runs the destructor while the stalled reply is still pending on a connection thread.
  server.reset();
  // Not a speed goal: a destructor that waited out the stall would take ten minutes.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(120));
  client.join();
  // The server closed without a reply, so libcurl saw nothing.
  EXPECT_EQ(got.code, CURLE_GOT_NOTHING);
}

TEST(TestServerTest, LogsRequestsAndServesAsProxy) {
  TestServer server;
  server.route("/x?y=1", [](const ReceivedRequest& req) {
    return ScriptedReply{.body = "via " + req.header("HOST")};
  });
  std::string site = "http://site.test:" + std::to_string(server.port());
  // Through a proxy libcurl sends an absolute-form target, so site.test is never resolved; the
  // POST body also checks that the body gets logged.
  Fetched got = fetch(site + "/x?y=1", {.proxy = server.host_port(), .post = "a=1&b=2"});
  ASSERT_EQ(got.code, CURLE_OK);
  // The handler's "HOST" lookup works because `header` ignores case.
  EXPECT_EQ(got.body, "via site.test:" + std::to_string(server.port()));

  std::vector<ReceivedRequest> log = server.requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].method, "POST");
  // The log keeps the target as sent, while `path()` drops scheme and authority.
  EXPECT_EQ(log[0].target, site + "/x?y=1");
  EXPECT_EQ(log[0].path(), "/x?y=1");
  EXPECT_EQ(log[0].version, "HTTP/1.1");
  EXPECT_EQ(log[0].body, "a=1&b=2");
  EXPECT_EQ(log[0].header("content-type"), "application/x-www-form-urlencoded");
  server.clear_log();
  EXPECT_TRUE(server.requests().empty());
}

TEST(TestServerTest, RawClientFeatures) {
  TestServer server;
  server.set_fallback([](const ReceivedRequest& req) {
    return ScriptedReply{.body = req.method + " " + req.path() + " [" + req.body + "]"};
  });
  // Bodies traced: "GET /a []" is 9 bytes; the chunked body is de-chunked to "abcde", giving "PUT
  // /u [abcde]" of 14 bytes after an interim 100 Continue; for HEAD over HTTP/1.0 the length of
  // "HEAD /h []" (10) is sent with no body, and the server then closes.
  struct {
    const char* name;
    std::string request;
    std::string want;  // the whole exchange the server sends back
  } cases[] = {
      {"keep-alive then close",
       "GET /a HTTP/1.1\r\nHost: h\r\n\r\nGET /b HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n",
       "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nGET /a []"
       "HTTP/1.1 200 OK\r\nContent-Length: 9\r\nConnection: close\r\n\r\nGET /b []"},
      {"chunked body and 100-continue",
       "PUT /u HTTP/1.1\r\nHost: h\r\nExpect: 100-continue\r\nTransfer-Encoding: chunked\r\n"
       "Connection: close\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n",
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 14\r\n"
       "Connection: close\r\n\r\nPUT /u [abcde]"},
      {"HEAD has no body", "HEAD /h HTTP/1.0\r\n\r\n",
       "HTTP/1.1 200 OK\r\nContent-Length: 10\r\nConnection: close\r\n\r\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(raw_exchange(server.port(), c.request), c.want) << c.name;
  }
  std::vector<ReceivedRequest> log = server.requests();
  // Four requests in all: /a and /b on one connection, then /u and /h.
  ASSERT_EQ(log.size(), 4u);
  // /a and /b shared one connection, so keep-alive reused it; /u came on a new one.
  EXPECT_EQ(log[0].connection, log[1].connection);
  EXPECT_NE(log[1].connection, log[2].connection);
}

TEST(TestServerTest, HttpsTrustsOnlyTheTestCa) {
  const TestCa& ca = TestCa::get();
  struct {
    const char* name;
    TestServer::Options options;
    std::string host;
    CURLcode want;
  } cases[] = {
      {"test CA, IP", {.https = true}, "127.0.0.1", CURLE_OK},
      {"test CA, test host", {.https = true}, "www.site.test", CURLE_OK},
      {"extra name", {.https = true, .names = {"extra.test"}}, "extra.test", CURLE_OK},
      {"name not covered", {.https = true}, "extra.test", CURLE_PEER_FAILED_VERIFICATION},
      {"self-signed",
       {.https = true, .untrusted = true},
       "site.test",
       CURLE_PEER_FAILED_VERIFICATION},
  };
  for (const auto& c : cases) {
    TestServer server(c.options);
    server.route("/", ScriptedReply{.body = "secure"});
    std::string url = "https://" + c.host + ":" + std::to_string(server.port()) + "/";
    Fetched got = fetch(url, {.ca_file = ca.ca_file, .resolve = {server.resolve(c.host)}});
    EXPECT_EQ(got.code, c.want) << c.name << ": " << curl_easy_strerror(got.code);
    if (c.want == CURLE_OK) {
      EXPECT_EQ(got.body, "secure") << c.name;
      ASSERT_EQ(server.requests().size(), 1u) << c.name;
      EXPECT_TRUE(server.requests()[0].tls) << c.name;
    } else {
      // A failed handshake ends the connection before any request is read, so nothing is logged.
      EXPECT_TRUE(server.requests().empty()) << c.name;
    }
  }
}

TEST(TargetPathTest, OriginAndAbsoluteForms) {
  struct {
    const char* target;
    const char* want;
  } cases[] = {
      {"/a/b?q=1", "/a/b?q=1"},
      {"http://site.test:80/a?q", "/a?q"},
      {"HTTPS://Site.Test", "/"},
      {"http://site.test?q=1", "/?q=1"},
      {"/r?to=http://x/y", "/r?to=http://x/y"},
      {"*", "/*"},
  };
  for (const auto& c : cases) EXPECT_EQ(target_path(c.target), c.want) << c.target;
}

}  // namespace
}  // namespace audit::testing
