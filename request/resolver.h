// Host-name resolution behind a small seam. The RESOLVE pins ("host:port:
// address", curl's form) come first for every lookup; with RESOLVE_ONLY a
// name they do not list fails without asking the system resolver, so tests
// never send a DNS query.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/export.h"

namespace audit {

class AUDIT_EXPORT Resolver {
 public:
  virtual ~Resolver() = default;
  // One IPv4 address in dotted form; throws std::runtime_error when the name
  // cannot be resolved.
  virtual std::string resolve_ipv4(const std::string& host) const = 0;
};

// getaddrinfo, AF_INET, first result.
AUDIT_EXPORT std::shared_ptr<const Resolver> system_resolver();

struct ResolvePin {
  std::string host;  // in its one form (host_form: IDNA, lower-cased, no final dot)
  int port = 0;
  std::string address;  // as written, brackets removed
};

// Parses "host:port:address" (a leading "+" allowed); none for other forms.
AUDIT_EXPORT std::optional<ResolvePin> parse_resolve_pin(std::string_view entry);

// The entries libcurl is given for one pin: its host in that one form, the
// form libcurl looks a name up in ("bücher.test:80:127.0.0.1" ->
// "xn--bcher-kva.test:80:127.0.0.1"), and the same fully qualified
// ("xn--bcher-kva.test.:80:127.0.0.1"), as libcurl looks "site.test." up as
// written. An entry that is no pin as it is.
AUDIT_EXPORT std::vector<std::string> libcurl_pins(std::string_view entry);

// True for a dotted IPv4 address or an IPv6 address (with or without brackets).
AUDIT_EXPORT bool is_ip_literal(std::string_view host);

// The address `pins` give `host` on `port` (port 0: any port), names
// compared in their one form; none if absent.
AUDIT_EXPORT std::optional<std::string> pinned_address(const std::vector<std::string>& pins,
                                                       std::string_view host, int port);

// get_ip's lookup: the pins (any port), then an IP literal yields itself
// (IPv6 without brackets), then - unless `resolve_only` - the system
// resolver. Throws
// std::runtime_error when nothing resolves the name.
AUDIT_EXPORT std::string resolve_host(std::string_view host, const std::vector<std::string>& pins,
                                      bool resolve_only, const Resolver& system);

}  // namespace audit
