#include "request/resolver.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <charconv>
#include <memory>
#include <stdexcept>

#include "common/text.h"
#include "common/url_split.h"

namespace audit {

namespace {

// Asks getaddrinfo for IPv4 stream addresses and returns the first result in dotted form; every
// failure becomes std::runtime_error carrying the resolver's message and the host.
class SystemResolver : public Resolver {
 public:
  std::string resolve_ipv4(const std::string& host) const override {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // The service argument is null because only the address is wanted; the port in the result is
    // never read.
    int rc = getaddrinfo(host.c_str(), nullptr, &hints, &found);
    // A non-zero code leaves found unset, so throwing before ownership is taken leaks nothing.
    if (rc != 0) throw std::runtime_error(std::string(gai_strerror(rc)) + ": " + host);
    // From here on freeaddrinfo runs on every exit, including the throw below.
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owner(found, &freeaddrinfo);
    char text[INET_ADDRSTRLEN] = {};
    // ai_family is AF_INET, so each returned address is an IPv4 sockaddr_in and the cast holds for
    // the first one.
    const auto* in = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof(text)) == nullptr) {
      throw std::runtime_error("no IPv4 address for " + host);
    }
    return text;
  }
};

// Removes one enclosing pair of brackets ("[::1]" -> "::1"); text without both brackets, or
// shorter than two characters, comes back unchanged.
std::string strip_brackets(std::string_view s) {
  if (s.size() >= 2 && s.front() == '[' && s.back() == ']') s = s.substr(1, s.size() - 2);
  return std::string(s);
}

// inet_pton accepts only a complete dotted quad, so "10.0.0" is not counted as an address.
bool is_ipv4(std::string_view host) {
  in_addr a{};
  return inet_pton(AF_INET, std::string(host).c_str(), &a) == 1;
}

}  // namespace

// A function-local static is built once on first use, and every caller shares that same instance.
std::shared_ptr<const Resolver> system_resolver() {
  static const auto resolver = std::make_shared<const SystemResolver>();
  return resolver;
}

std::optional<ResolvePin> parse_resolve_pin(std::string_view entry) {
  if (!entry.empty() && entry.front() == '+') entry.remove_prefix(1);
  size_t c1 = entry.find(':');
  if (c1 == std::string_view::npos || c1 == 0) return std::nullopt;
  size_t c2 = entry.find(':', c1 + 1);
  if (c2 == std::string_view::npos) return std::nullopt;
  ResolvePin pin;
  pin.host = host_form(entry.substr(0, c1));
  std::string_view port = entry.substr(c1 + 1, c2 - c1 - 1);
  // from_chars must consume the whole port text: an empty port, "x" or "80a" all fail.
  auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), pin.port);
  if (ec != std::errc() || end != port.data() + port.size()) return std::nullopt;
  // curl allows a list of addresses; the first one serves.
  std::string_view address = entry.substr(c2 + 1);
  address = address.substr(0, address.find(','));
  pin.address = strip_brackets(address);
  if (pin.address.empty()) return std::nullopt;
  return pin;
}

std::vector<std::string> libcurl_pins(std::string_view entry) {
  const auto pin = parse_resolve_pin(entry);
  // An entry that does not parse is handed to libcurl unchanged, as the only element.
  if (!pin) return {std::string(entry)};
  const size_t host = entry.starts_with('+') ? 1 : 0;
  const std::string_view before = entry.substr(0, host);
  // The entry parsed, so a colon follows the host and this find cannot return npos.
  const std::string_view after = entry.substr(entry.find(':', host));
  std::vector<std::string> out;
  for (const std::string& name : {pin->host, pin->host + "."}) {
    out.push_back(std::string(before).append(name).append(after));
  }
  return out;
}

bool is_ip_literal(std::string_view host) {
  std::string h = strip_brackets(host);
  in6_addr a6{};
  return is_ipv4(h) || inet_pton(AF_INET6, h.c_str(), &a6) == 1;
}

// Returns the first matching entry, so among duplicate pins for a host the earliest wins; entries
// that do not parse are skipped.
std::optional<std::string> pinned_address(const std::vector<std::string>& pins,
                                          std::string_view host, int port) {
  // Brings the looked-up host to the pins' form, so "SITE.TEST" and "site.test." match the pin
  // "site.test".
  const std::string name = host_form(strip_brackets(host));
  for (const std::string& entry : pins) {
    auto pin = parse_resolve_pin(entry);
    if (pin && pin->host == name && (port == 0 || pin->port == port)) return pin->address;
  }
  return std::nullopt;
}

std::string resolve_host(std::string_view host, const std::vector<std::string>& pins,
                         bool resolve_only, const Resolver& system) {
  // Checked before the pins, so an empty name fails without consulting any resolver.
  if (host.empty()) throw std::runtime_error("empty host name");
  if (auto address = pinned_address(pins, host, 0)) return *address;
  // An IPv6 literal answers as itself too: "0.0.0.0" would claim a failure.
  if (is_ip_literal(host)) return strip_brackets(host);
  // With resolve_only the system resolver is never called, so an unpinned name fails without a DNS
  // query.
  if (resolve_only) {
    throw std::runtime_error("host " + std::string(host) + " not in RESOLVE");
  }
  return system.resolve_ipv4(std::string(host));
}

}  // namespace audit
