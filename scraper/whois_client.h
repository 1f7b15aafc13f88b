// The whois client: one plain TCP query (RFC 3912) to port 43 of the server
// the setting WHOIS_SERVER names. No shell is involved, and a domain with
// anything but letters, digits, dots and hyphens is refused before any
// connection. Construction touches nothing.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "request/http_client.h"

namespace audit {

class WhoisClient {
 public:
  virtual ~WhoisClient() = default;
  // Item 1 is the whole whois text.
  virtual std::vector<std::string> query() = 0;
};

// Builds the client scrape_whois queries; called with the domain.
using WhoisFactory = std::function<std::unique_ptr<WhoisClient>(const std::string&)>;

class TcpWhoisClient : public WhoisClient {
 public:
  static constexpr int kPort = 43;
  static constexpr size_t kMaxReply = 1 << 20;

  // `server` empty: the setting WHOIS_SERVER, read at query time. The query
  // obeys the name pins and time limits of `settings`; without them, those
  // of the configuration when the client is made.
  TcpWhoisClient(std::string domain, HttpSettings settings, std::string server = "",
                 int port = kPort);
  explicit TcpWhoisClient(std::string domain, std::string server = "", int port = kPort);

  // {server, whois text}. Throws std::runtime_error for a refused domain, an
  // empty server setting (the lookup is switched off), a name that does not
  // resolve (RESOLVE pins first), a failed connection or a time-out
  // (HTTP_CONNECT_TIMEOUT, HTTP_TIMEOUT).
  std::vector<std::string> query() override;

 private:
  std::string domain_;
  HttpSettings settings_;
  std::string server_;
  int port_;
};

// Letters, digits, dots and hyphens, 1 to 253 bytes.
bool valid_whois_domain(const std::string& domain);

}  // namespace audit
