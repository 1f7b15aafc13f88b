#include "tests/support/test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>

#include "tests/support/test_ca.h"

namespace audit::testing {
namespace {

// Once a head or a chunk-size line has buffered more than 1 MiB without ending, the connection is
// given up.
constexpr size_t kMaxHead = 1 << 20;

// Folds ASCII letters only and ignores the locale, so header comparisons behave the same in every
// environment.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// Case-insensitive substring test. For example, "keep-alive, Close" contains "close". An empty
// word is found in any text.
bool icontains(std::string_view text, std::string_view word) {
  for (size_t i = 0; i + word.size() <= text.size(); ++i) {
    if (iequals(text.substr(i, word.size()), word)) return true;
  }
  return false;
}

// Strips spaces and tabs at both ends, plus a trailing CR.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// Used only when a reply scripts no reason of its own; a status not listed here gets "Unknown".
const char* reason_phrase(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 204:
      return "No Content";
    case 206:
      return "Partial Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 407:
      return "Proxy Authentication Required";
    case 410:
      return "Gone";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    default:
      return "Unknown";
  }
}

// gzip (windowBits 31) or zlib-wrapped deflate (15), as HTTP's "gzip" and "deflate" mean.
std::string compress(const std::string& data, bool gzip) {
  z_stream zs{};
  if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, gzip ? 31 : 15, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  // The buffer is sized from deflateBound with spare room, so a single Z_FINISH call can finish
  // the stream. The result is then cut down to total_out.
  std::string out(deflateBound(&zs, data.size()) + 32, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  // The stream is freed before any throw, so a failed deflate does not leak its state.
  deflateEnd(&zs);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate failed");
  return out;
}

// Header names are matched case-insensitively, as in HTTP.
bool has(const std::vector<std::pair<std::string, std::string>>& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (iequals(key, name)) return true;
  }
  return false;
}

struct SslCtxFree {
  void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};
struct SslFree {
  void operator()(SSL* ssl) const { SSL_free(ssl); }
};

// One accepted connection: plain socket or TLS over it. Owns neither the fd (the server's
// registry closes it) nor the thread.
class Stream {
 public:
  // A null ctx means plain TCP. Otherwise the TLS object is bound to the socket here, but the
  // handshake waits for handshake().
  Stream(int fd, SSL_CTX* ctx) : fd_(fd) {
    if (ctx != nullptr) {
      ssl_.reset(SSL_new(ctx));
      if (!ssl_ || SSL_set_fd(ssl_.get(), fd) != 1) throw std::runtime_error("SSL_new failed");
    }
  }
  // False when the TLS handshake fails (a client refusing the certificate, for one).
  bool handshake() { return !ssl_ || SSL_accept(ssl_.get()) == 1; }
  bool tls() const { return ssl_ != nullptr; }

  // Bytes read (0 on end or error).
  size_t read(char* buf, size_t n) {
    // For TLS, every error or close becomes 0. For plain sockets, only EINTR is retried.
    if (ssl_) {
      int got = SSL_read(ssl_.get(), buf, static_cast<int>(n));
      return got > 0 ? static_cast<size_t>(got) : 0;
    }
    for (;;) {
      ssize_t got = ::recv(fd_, buf, n, 0);
      if (got < 0 && errno == EINTR) continue;
      return got > 0 ? static_cast<size_t>(got) : 0;
    }
  }

  // Writes in slices of at most 1 MiB, so the length always fits SSL_write's int. The loop
  // continues after a partial write. MSG_NOSIGNAL keeps a hung-up plain client from raising
  // SIGPIPE.
  bool write_all(std::string_view data) {
    while (!data.empty()) {
      size_t chunk = std::min<size_t>(data.size(), 1 << 20);
      long sent;
      if (ssl_) {
        sent = SSL_write(ssl_.get(), data.data(), static_cast<int>(chunk));
      } else {
        sent = ::send(fd_, data.data(), chunk, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
      }
      if (sent <= 0) return false;
      data.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
  }

  // Sends this side's close_notify only; it does not wait for the client's.
  void close_notify() {
    if (ssl_) SSL_shutdown(ssl_.get());
  }

 private:
  int fd_;
  std::unique_ptr<SSL, SslFree> ssl_;
};

// Buffered reader over a Stream for the request head and body.
class Reader {
 public:
  // buf_ keeps whatever was read past the last returned piece, such as the start of a pipelined
  // next request.
  explicit Reader(Stream& stream) : stream_(stream) {}

  // Reads up to and including "\r\n\r\n"; nullopt on end of stream or an oversized head.
  std::optional<std::string> head() {
    for (;;) {
      size_t end = buf_.find("\r\n\r\n");
      if (end != std::string::npos) {
        std::string out = buf_.substr(0, end + 4);
        buf_.erase(0, end + 4);
        return out;
      }
      // Stops on end of stream, or once more than kMaxHead bytes have gathered with no blank line.
      if (buf_.size() > kMaxHead || !fill()) return std::nullopt;
    }
  }

  // Returns an empty string without reading when n is 0.
  std::optional<std::string> exactly(size_t n) {
    while (buf_.size() < n) {
      if (!fill()) return std::nullopt;
    }
    std::string out = buf_.substr(0, n);
    buf_.erase(0, n);
    return out;
  }

  // Returns the line without its CRLF; a bare LF does not end a line.
  std::optional<std::string> line() {
    for (;;) {
      size_t end = buf_.find("\r\n");
      if (end != std::string::npos) {
        std::string out = buf_.substr(0, end);
        buf_.erase(0, end + 2);
        return out;
      }
      if (buf_.size() > kMaxHead || !fill()) return std::nullopt;
    }
  }

  // Each size line is hex, and strtoul stops at the first non-hex character, so "1a;ext=1" gives
  // 26. The line() after each chunk consumes the CRLF that follows its data. Size 0 ends the
  // chunks, and any trailers are read and dropped up to the empty line.
  std::optional<std::string> chunked_body() {
    std::string body;
    for (;;) {
      auto size_line = line();
      if (!size_line) return std::nullopt;
      size_t size = std::strtoul(size_line->c_str(), nullptr, 16);
      if (size == 0) break;
      auto chunk = exactly(size);
      if (!chunk || !line()) return std::nullopt;
      body += *chunk;
    }
    for (;;) {  // trailers up to the empty line
      auto trailer = line();
      if (!trailer) return std::nullopt;
      if (trailer->empty()) return body;
    }
  }

 private:
  // Returns false on end of stream or error, after appending whatever did arrive.
  bool fill() {
    char chunk[16384];
    size_t got = stream_.read(chunk, sizeof chunk);
    buf_.append(chunk, got);
    return got > 0;
  }

  Stream& stream_;
  std::string buf_;
};

// Parses the head ("request line CRLF headers CRLF CRLF"); false when malformed.
bool parse_head(const std::string& head, ReceivedRequest& req) {
  // The method ends at the first space and the version starts after the last space. So "GET /a b
  // HTTP/1.1" has the target "/a b", and a line with only one space is refused.
  size_t eol = head.find("\r\n");
  std::string_view line(head.data(), eol);
  size_t sp1 = line.find(' ');
  size_t sp2 = line.rfind(' ');
  if (sp1 == std::string_view::npos || sp2 == sp1) return false;
  req.method = line.substr(0, sp1);
  req.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  req.version = line.substr(sp2 + 1);
  size_t pos = eol + 2;
  // Header names keep their case and repeated headers are kept in order. The empty field after the
  // last CRLF ends the loop.
  while (pos < head.size()) {
    size_t next = head.find("\r\n", pos);
    std::string_view field(head.data() + pos, next - pos);
    pos = next + 2;
    if (field.empty()) break;
    size_t colon = field.find(':');
    if (colon == std::string_view::npos) return false;
    req.headers.emplace_back(std::string(field.substr(0, colon)),
                             std::string(trim(field.substr(colon + 1))));
  }
  return true;
}

// 1xx, 204 and 304 replies never carry a body or an added Content-Length.
bool body_allowed(int status) { return status >= 200 && status != 204 && status != 304; }

// First match wins; an absent header and an empty one both give "".
std::string reply_header(const ScriptedReply& reply, std::string_view name) {
  for (const auto& [key, value] : reply.headers) {
    if (iequals(key, name)) return value;
  }
  return "";
}

// `reply.body` is the body as sent (already compressed).
bool keeps_alive(const ReceivedRequest& req, const ScriptedReply& reply) {
  // The connection closes for HTTP/1.0 and when either side asks to close. It also closes when the
  // reply omits its length or is sent with exactly its scripted headers, since then only a close
  // marks where the body ends.
  if (req.version != "HTTP/1.1" || icontains(req.header("Connection"), "close") ||
      reply.omit_content_length || reply.exact_headers ||
      icontains(reply_header(reply, "Connection"), "close")) {
    return false;
  }
  // A scripted length that the body does not match would desynchronise the next request; only
  // a close ends such a reply cleanly.
  return !has(reply.headers, "Content-Length") ||
         reply_header(reply, "Content-Length") == std::to_string(reply.body.size());
}

// Status line, scripted headers, the added ones, and the blank line.
std::string reply_head(const ScriptedReply& reply, bool keep_alive) {
  // A scripted reason overrides the standard phrase, so a test can send a status with any text.
  std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " +
                    (reply.reason.empty() ? reason_phrase(reply.status) : reply.reason) + "\r\n";
  for (const auto& [key, value] : reply.headers) out += key + ": " + value + "\r\n";
  // With exact_headers set, only the scripted headers go out. Otherwise each header below is added
  // only if the script did not set it.
  if (!reply.exact_headers) {
    if (reply.coding != ScriptedReply::Coding::kIdentity &&
        !has(reply.headers, "Content-Encoding")) {
      out += std::string("Content-Encoding: ") +
             (reply.coding == ScriptedReply::Coding::kGzip ? "gzip" : "deflate") + "\r\n";
    }
    // A chunked reply never gets an added Content-Length. The length added otherwise is that of
    // the body as sent, after compression, and it is added for HEAD too even though no body
    // follows.
    if (reply.chunked) {
      if (!has(reply.headers, "Transfer-Encoding")) out += "Transfer-Encoding: chunked\r\n";
    } else if (!reply.omit_content_length && body_allowed(reply.status) &&
               !has(reply.headers, "Content-Length")) {
      out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    }
    // Any reply that will not keep the connection says so, unless the script set Connection
    // itself.
    if (!keep_alive && !has(reply.headers, "Connection")) out += "Connection: close\r\n";
  }
  return out + "\r\n";
}

// Chunked transfer coding, 4 KiB per chunk.
std::string chunk(std::string_view body) {
  // A 5000-byte body becomes "1000\r\n" plus 4096 bytes, then "388\r\n" plus 904 bytes, then
  // "0\r\n\r\n". An empty body is only the final "0\r\n\r\n".
  std::string out;
  for (size_t pos = 0; pos < body.size(); pos += 4096) {
    std::string_view piece = body.substr(pos, 4096);
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
    out += size;
    out += piece;
    out += "\r\n";
  }
  return out + "0\r\n\r\n";
}

}  // namespace

std::string target_path(std::string_view target) {
  size_t scheme = target.find("://");
  if (scheme != std::string_view::npos && target.find('/') > scheme) {
    target.remove_prefix(scheme + 3);
    size_t end = target.find_first_of("/?#");
    target = end == std::string_view::npos ? std::string_view() : target.substr(end);
  }
  size_t hash = target.find('#');
  if (hash != std::string_view::npos) target = target.substr(0, hash);
  if (target.empty() || target.front() != '/') return std::string(1, '/').append(target);
  return std::string(target);
}

// Case-insensitive, first match only. Use has_header to tell an absent header from an empty one.
std::string ReceivedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (iequals(key, name)) return value;
  }
  return "";
}

bool ReceivedRequest::has_header(std::string_view name) const { return has(headers, name); }

std::string ReceivedRequest::path() const { return target_path(target); }

// options, ssl_ctx, listen_fd, wake_fd and port are set in start() before the acceptor thread
// exists, and are only read after that. The fields from mu down are shared between threads and are
// guarded by mu.
struct TestServer::Impl {
  Options options;
  std::unique_ptr<SSL_CTX, SslCtxFree> ssl_ctx;
  int listen_fd = -1;
  int wake_fd = -1;
  int port = 0;
  std::thread acceptor;

  mutable std::mutex mu;
  std::condition_variable stopped_cv;
  bool stopping = false;
  std::map<std::string, Handler> routes;
  Handler fallback;
  std::vector<ReceivedRequest> log;
  std::set<int> open_fds;
  int connections = 0;
  // done is set by the worker itself as its last step, so the acceptor can join it without
  // blocking. A std::list keeps each Worker's address fixed while others are added or erased, and
  // each thread holds a reference to its own Worker.
  struct Worker {
    std::thread thread;
    std::atomic<bool> done{false};
  };
  std::list<Worker> workers;

  // untrusted wins over names. Extra names go through the CA's cache, so servers with the same
  // names share one certificate.
  void make_ssl_ctx() {
    const TestCa& ca = TestCa::get();
    std::string cert = ca.cert_file, key = ca.key_file;
    if (options.untrusted) {
      cert = ca.untrusted_cert_file;
      key = ca.untrusted_key_file;
    } else if (!options.names.empty()) {
      TestCa::Pair pair = ca.issue(options.names);
      cert = pair.cert_file;
      key = pair.key_file;
    }
    ssl_ctx.reset(SSL_CTX_new(TLS_server_method()));
    if (!ssl_ctx || SSL_CTX_use_certificate_chain_file(ssl_ctx.get(), cert.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ssl_ctx.get(), key.c_str(), SSL_FILETYPE_PEM) != 1) {
      throw std::runtime_error("test server: cannot load the certificate " + cert);
    }
  }

  void start() {
    // untrusted alone is enough to make the server speak TLS.
    if (options.https || options.untrusted) make_ssl_ctx();
    listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd < 0) throw std::runtime_error("test server: socket failed");
    int one = 1;
    ::setsockopt(listen_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // Port 0 lets the kernel choose a free port, which getsockname then reports.
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_fd, 128) != 0 ||
        ::getsockname(listen_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      ::close(listen_fd);
      throw std::runtime_error("test server: cannot listen on 127.0.0.1");
    }
    port = ntohs(addr.sin_port);
    // The acceptor polls this eventfd next to the listening socket, so stop() can wake it.
    wake_fd = ::eventfd(0, EFD_CLOEXEC);
    acceptor = std::thread([this] { accept_loop(); });
  }

  // The order matters. stopping is set first, so a connection accepted in the meantime is closed.
  // Shutting down the open sockets ends blocked reads, notify_all ends stalls, and the eventfd
  // write ends the poll. The workers are joined only after the acceptor, because only the acceptor
  // adds them.
  void stop() {
    {
      std::lock_guard lock(mu);
      stopping = true;
      // Wakes connection threads blocked in a read; their fds stay theirs to close.
      for (int fd : open_fds) ::shutdown(fd, SHUT_RDWR);
    }
    stopped_cv.notify_all();
    uint64_t one = 1;
    // Any write makes the eventfd readable, which poll reports as fds[1].
    [[maybe_unused]] ssize_t ignored = ::write(wake_fd, &one, sizeof one);
    if (acceptor.joinable()) acceptor.join();
    // No new worker can appear now: only the acceptor adds them.
    for (Worker& w : workers) w.thread.join();
    ::close(listen_fd);
    ::close(wake_fd);
  }

  // The signal mask is per thread, so it is set in the acceptor and in each worker.
  static void block_sigpipe() {
    // A client that hangs up mid-reply would otherwise kill the test binary (SSL_write uses
    // write(2), which has no MSG_NOSIGNAL).
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
  }

  void accept_loop() {
    block_sigpipe();
    for (;;) {
      pollfd fds[2] = {{listen_fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
      // A poll failure other than EINTR ends accepting for good.
      if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
      if (fds[1].revents != 0) return;
      // A poll result without POLLIN on the listener, or a failed accept, simply goes round the
      // loop again.
      if ((fds[0].revents & POLLIN) == 0) continue;
      int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      std::lock_guard lock(mu);
      // Checked under the lock, so no worker can be added after stop() has seen the list.
      if (stopping) {
        ::close(fd);
        return;
      }
      // Finished workers are reaped here so a long test does not pile up threads.
      for (auto it = workers.begin(); it != workers.end();) {
        if (it->done) {
          it->thread.join();
          it = workers.erase(it);
        } else {
          ++it;
        }
      }
      // The fd is registered before its thread starts, so stop() can shut it down even before the
      // worker's first read.
      open_fds.insert(fd);
      // Connections are numbered from 1 for each server, which lets a test tell reused connections
      // from new ones.
      int serial = ++connections;
      Worker& w = workers.emplace_back();
      // The fd is closed under the lock and removed from open_fds in the same step, so stop()
      // never shuts down a number that has already been reused.
      w.thread = std::thread([this, fd, serial, &w] {
        block_sigpipe();
        serve_connection(fd, serial);
        {
          std::lock_guard lock(mu);
          open_fds.erase(fd);
          ::close(fd);
        }
        w.done = true;
      });
    }
  }

  // Waits `ms` or until the server stops; true when it stopped.
  bool stall(int ms) {
    // Returns true at once if the server is already stopping.
    std::unique_lock lock(mu);
    return stopped_cv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping; });
  }

  // The handler is copied under the lock and called outside it, so a handler may itself call
  // route(), requests() or count() without deadlocking on mu. The match is on the exact path,
  // query included. With no route and no fallback the reply is 404, and an exception from the
  // handler becomes a 500 carrying its message.
  ScriptedReply answer(const ReceivedRequest& req) {
    Handler handler;
    {
      std::lock_guard lock(mu);
      auto it = routes.find(req.path());
      handler = it != routes.end() ? it->second : fallback;
    }
    if (!handler) return ScriptedReply{.status = 404, .body = "not found"};
    try {
      return handler(req);
    } catch (const std::exception& e) {
      return ScriptedReply{.status = 500, .body = std::string("handler threw: ") + e.what()};
    }
  }

  void serve_connection(int fd, int serial) {
    try {
      Stream stream(fd, ssl_ctx.get());
      // A failed handshake ends the connection without close_notify.
      if (!stream.handshake()) return;
      Reader reader(stream);
      while (serve_one(stream, reader, serial)) {
      }
      stream.close_notify();
    } catch (const std::exception&) {
      // A broken connection ends this connection only.
    }
  }

  // Reads one request and logs it; nullopt when the connection ends or the head is malformed.
  std::optional<ReceivedRequest> read_request(Stream& stream, Reader& reader, int serial) {
    auto head = reader.head();
    ReceivedRequest req;
    if (!head || !parse_head(*head, req)) return std::nullopt;
    req.connection = serial;
    req.tls = stream.tls();
    // The interim 100 Continue goes out before the body is read, since a client waiting for it
    // would not send the body otherwise.
    if (iequals(req.header("Expect"), "100-continue") &&
        !stream.write_all("HTTP/1.1 100 Continue\r\n\r\n")) {
      return std::nullopt;
    }
    // No length header means an empty body. A chunked Transfer-Encoding takes precedence over
    // Content-Length.
    std::optional<std::string> body = "";
    if (icontains(req.header("Transfer-Encoding"), "chunked")) {
      body = reader.chunked_body();
    } else if (req.has_header("Content-Length")) {
      body = reader.exactly(std::strtoull(req.header("Content-Length").c_str(), nullptr, 10));
    }
    if (!body) return std::nullopt;
    req.body = std::move(*body);
    // The request is logged before its handler runs, so it shows in requests() even when the reply
    // stalls, drops or never comes.
    if (options.keep_log) {
      std::lock_guard lock(mu);
      log.push_back(req);
    }
    return req;
  }

  // Serves one request; true when the connection stays open for another.
  bool serve_one(Stream& stream, Reader& reader, int serial) {
    // The steps run in this order: stall, drop, raw bytes, compression, then head and body.
    // keeps_alive therefore sees the compressed body when it compares a scripted Content-Length.
    std::optional<ReceivedRequest> req = read_request(stream, reader, serial);
    if (!req) return false;
    ScriptedReply reply = answer(*req);
    // A stall cut short by stop() ends the connection with no reply at all.
    if (reply.stall_ms > 0 && stall(reply.stall_ms)) return false;
    if (reply.drop_connection) return false;
    // Raw bytes go out as they are, with no head added, and the connection always closes after
    // them.
    if (!reply.raw.empty()) {
      stream.write_all(reply.raw);
      return false;
    }
    if (reply.coding != ScriptedReply::Coding::kIdentity) {
      reply.body = compress(reply.body, reply.coding == ScriptedReply::Coding::kGzip);
    }
    bool keep_alive = keeps_alive(*req, reply);
    std::string out = reply_head(reply, keep_alive);
    // A HEAD request and a body-less status get the head only. Chunking is applied after
    // reply_head, which adds no Content-Length when chunked is set.
    if (req->method != "HEAD" && body_allowed(reply.status)) {
      if (reply.chunked) reply.body = chunk(reply.body);
      // Large bodies go in their own write rather than be copied once more.
      if (reply.body.size() < (64 << 10)) {
        out += reply.body;
      } else if (!stream.write_all(out)) {
        return false;
      } else {
        out = std::move(reply.body);
      }
    }
    // The connection stays open only when every write succeeded and keeps_alive allowed it.
    return stream.write_all(out) && keep_alive;
  }
};

// The server is listening and accepting by the time the constructor returns.
TestServer::TestServer(Options options) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
  impl_->start();
}

// Blocks until every connection thread has finished; replies that are stalling are woken first.
TestServer::~TestServer() { impl_->stop(); }

int TestServer::port() const { return impl_->port; }

std::string TestServer::base_url() const {
  // The scheme follows whether start() made a TLS context.
  return (impl_->ssl_ctx ? "https://" : "http://") + host_port();
}

std::string TestServer::host_port() const { return "127.0.0.1:" + std::to_string(port()); }

std::string TestServer::url(std::string_view path) const { return base_url() + std::string(path); }

std::string TestServer::resolve(std::string_view host) const {
  return std::string(host) + ":" + std::to_string(port()) + ":127.0.0.1";
}

void TestServer::route(const std::string& path, ScriptedReply reply) {
  // Every request on this path gets its own copy of the same reply. A later route() on the same
  // path replaces the earlier one.
  route(path, Handler([reply = std::move(reply)](const ReceivedRequest&) { return reply; }));
}

void TestServer::route(const std::string& path, Handler handler) {
  std::lock_guard lock(impl_->mu);
  impl_->routes[path] = std::move(handler);
}

void TestServer::set_fallback(Handler handler) {
  std::lock_guard lock(impl_->mu);
  impl_->fallback = std::move(handler);
}

std::vector<ReceivedRequest> TestServer::requests() const {
  std::lock_guard lock(impl_->mu);
  // Returns a copy, so the caller can read it while requests keep arriving.
  return impl_->log;
}

size_t TestServer::count(const std::string& path) const {
  std::lock_guard lock(impl_->mu);
  size_t n = 0;
  // Compares each logged request's path(), so the query must match as well and the fragment is
  // ignored.
  for (const ReceivedRequest& req : impl_->log) n += req.path() == path ? 1 : 0;
  return n;
}

void TestServer::clear_log() {
  std::lock_guard lock(impl_->mu);
  impl_->log.clear();
}

}  // namespace audit::testing
