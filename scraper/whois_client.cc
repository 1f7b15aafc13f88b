/*
 * Sends one whois query over plain TCP and returns the server's name with its whole reply. query
 * checks the domain, picks the server (the constructor's, or the WHOIS_SERVER setting at call
 * time), resolves it with the settings' pins, then connects, sends and reads on a non-blocking
 * socket. Each wait goes through wait_for, which polls against a deadline: the connect against
 * connect_timeout_s, the send and the read against timeout_s counted from the same start. Socket
 * closes the descriptor on every exit, throws included.
 */
#include "scraper/whois_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

#include "config/config.h"
#include "request/http_client.h"
#include "request/resolver.h"

namespace audit {

namespace {

// A negative descriptor, from a failed socket call, is never closed.
class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

using Clock = std::chrono::steady_clock;

// Waits for `events` until `deadline`; throws on a time-out.
void wait_for(int fd, short events, Clock::time_point deadline, const char* what) {
  for (;;) {
    // The time left is recomputed on each pass, so a poll cut short by a signal waits again only
    // for what remains.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) throw std::runtime_error(std::string("whois ") + what + " timed out");
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, static_cast<int>(left));
    // Error and hang-up flags also count as ready; the caller's next send or recv reports them.
    if (n > 0) return;
    if (n < 0 && errno != EINTR) throw std::runtime_error(std::strerror(errno));
  }
}

}  // namespace

bool valid_whois_domain(const std::string& domain) {
  if (domain.empty() || domain.size() > 253) return false;
  for (char c : domain) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '-';
    // Anything else, spaces and CR or LF included, is refused, so the name cannot add text to the
    // query line.
    if (!ok) return false;
  }
  return true;
}

TcpWhoisClient::TcpWhoisClient(std::string domain, HttpSettings settings, std::string server,
                               int port)
    : domain_(std::move(domain)),
      settings_(std::move(settings)),
      server_(std::move(server)),
      port_(port) {}

// Settings come from the configuration once, when the client is made, not at each query.
TcpWhoisClient::TcpWhoisClient(std::string domain, std::string server, int port)
    : TcpWhoisClient(std::move(domain), settings_from_config(), std::move(server), port) {}

std::vector<std::string> TcpWhoisClient::query() {
  if (!valid_whois_domain(domain_)) throw std::runtime_error("not a domain name: " + domain_);
  const std::string server = server_.empty() ? config::text("WHOIS_SERVER") : server_;
  if (server.empty()) throw std::runtime_error("no whois server is set");
  const HttpSettings& limits = settings_;
  const std::string address =
      resolve_host(server, limits.resolve, limits.resolve_only, *system_resolver());

  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(static_cast<uint16_t>(port_));
  if (::inet_pton(AF_INET, address.c_str(), &target.sin_addr) != 1) {
    throw std::runtime_error("not an IPv4 address: " + address);
  }
  // Non-blocking, so connect, send and recv return at once and every wait is bounded by wait_for.
  Socket sock(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (sock.get() < 0) throw std::runtime_error(std::strerror(errno));

  const auto start = Clock::now();
  const auto connect_deadline = start + std::chrono::seconds(limits.connect_timeout_s);
  // Both deadlines count from start, so slow connecting eats into the overall limit: with 5 s and
  // 10 s, a 4 s connect leaves 6 s to send and read.
  const auto deadline = start + std::chrono::seconds(limits.timeout_s);
  if (::connect(sock.get(), reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
    // EINPROGRESS means the connection is under way; writability marks its end, and SO_ERROR tells
    // success from failure.
    if (errno != EINPROGRESS) throw std::runtime_error(std::strerror(errno));
    wait_for(sock.get(), POLLOUT, connect_deadline, "connect");
    int error = 0;
    socklen_t len = sizeof error;
    ::getsockopt(sock.get(), SOL_SOCKET, SO_ERROR, &error, &len);
    if (error != 0) throw std::runtime_error(std::strerror(error));
  }

  const std::string line = domain_ + "\r\n";
  size_t sent = 0;
  while (sent < line.size()) {
    wait_for(sock.get(), POLLOUT, deadline, "send");
    // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE that would end the
    // process.
    const ssize_t n = ::send(sock.get(), line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno != EAGAIN && errno != EINTR) throw std::runtime_error(std::strerror(errno));
    if (n > 0) sent += static_cast<size_t>(n);
  }

  std::string text;
  char buffer[4096];
  for (;;) {
    wait_for(sock.get(), POLLIN, deadline, "reply");
    const ssize_t n = ::recv(sock.get(), buffer, sizeof buffer, 0);
    // The server closing the connection marks the end of the reply.
    if (n == 0) break;
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      throw std::runtime_error(std::strerror(errno));
    }
    text.append(buffer, static_cast<size_t>(n));
    // Checked after each append, so the text passes kMaxReply by at most one 4096-byte read before
    // the throw.
    if (text.size() > kMaxReply) throw std::runtime_error("whois reply too large");
  }
  return {server, text};
}

}  // namespace audit
