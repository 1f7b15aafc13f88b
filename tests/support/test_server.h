// In-process HTTP/HTTPS server on 127.0.0.1 for the networked tests: scripted replies, a log of
// every request, usable as a forward proxy target. Thread rule: every member function may be
// called from any thread while the server runs; handlers run on the server's connection threads.
//
//   TestServer server;  // or TestServer({.https = true})
//   server.route("/robots.txt", ScriptedReply{.body = "User-agent: *"});
//   server.route("/slow", ScriptedReply{.stall_ms = 5000});
//   ... fetch server.url("/robots.txt"), or a test host with RESOLVE server.resolve("site.test")
//   EXPECT_EQ(server.count("/robots.txt"), 1u);
//
// HTTPS: the client trusts TestCa::get().ca_file (CA_FILE); the certificate covers 127.0.0.1,
// localhost and kTestHostNames. {.https = true, .untrusted = true} serves a self-signed one.
#ifndef AUDIT_TESTS_SUPPORT_TEST_SERVER_H_
#define AUDIT_TESTS_SUPPORT_TEST_SERVER_H_

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace audit::testing {

// One reply. Unless `exact_headers` is set the server adds, after `headers` and only when the
// header is not already among them: Content-Encoding (for a compressed body), Content-Length
// (not with `omit_content_length`, `chunked`, nor for 1xx/204/304) and "Connection: close" when
// it closes the connection after this reply.
struct ScriptedReply {
  int status = 200;
  std::string reason = {};                                        // "" -> standard reason phrase
  std::vector<std::pair<std::string, std::string>> headers = {};  // sent exactly, in order
  std::string body = {};
  enum class Coding { kIdentity, kGzip, kDeflate } coding = Coding::kIdentity;  // compresses body
  bool drop_connection = false;      // close the connection without any reply
  int stall_ms = 0;                  // wait this long before replying (ends early on server stop)
  bool omit_content_length = false;  // then close after the body
  bool chunked = false;              // Transfer-Encoding: chunked, body in chunks of 4 KiB
  bool exact_headers = false;        // send nothing but `headers` (no added header at all)
  std::string raw = {};              // when not empty: sent verbatim as the whole reply, then close
};

struct ReceivedRequest {
  std::string method, target, version;  // target exactly as on the request line
  // In order, as received (values trimmed).
  std::vector<std::pair<std::string, std::string>> headers = {};
  std::string body = {};  // de-chunked when sent chunked
  int connection = 0;     // serial number of the connection it came on (1, 2, ...): shows reuse
  bool tls = false;

  std::string header(std::string_view name) const;  // case-insensitive, first one, "" if absent
  bool has_header(std::string_view name) const;
  std::string path() const;  // target's path+query, also for absolute-form targets
};

using Handler = std::function<ScriptedReply(const ReceivedRequest&)>;

struct TestServerOptions {
  bool https = false;
  bool untrusted = false;  // https with a self-signed certificate that the test CA did not sign
  std::vector<std::string> names = {};  // extra DNS names for the certificate (https only)
  bool keep_log = true;  // false for benchmarks: requests() and count() then stay empty
};

class TestServer {
 public:
  using Options = TestServerOptions;

  explicit TestServer(Options options = {});  // binds 127.0.0.1:0 and serves at once
  ~TestServer();                              // stops promptly, even with stalled replies pending
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  int port() const;
  std::string base_url() const;   // "http://127.0.0.1:PORT" or "https://127.0.0.1:PORT"
  std::string host_port() const;  // "127.0.0.1:PORT"
  std::string url(std::string_view path) const;  // base_url() + path
  // "HOST:PORT:127.0.0.1", a RESOLVE entry that sends `host` to this server.
  std::string resolve(std::string_view host) const;

  void route(const std::string& path, ScriptedReply reply);  // matched on path() exactly
  void route(const std::string& path, Handler handler);
  void set_fallback(Handler handler);  // for unmatched requests (default: 404 "not found")

  std::vector<ReceivedRequest> requests() const;  // every request received, in order
  size_t count(const std::string& path) const;    // requests whose path() equals `path`
  void clear_log();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Path+query of a request target (origin-form or absolute-form); "/" when it has none.
std::string target_path(std::string_view target);

}  // namespace audit::testing

#endif  // AUDIT_TESTS_SUPPORT_TEST_SERVER_H_
