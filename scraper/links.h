// Link addresses: RFC 3986 reference resolution against the page address
// (or its <base href>), and the internal/external split by host. Pure
// functions on texts; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/export.h"
#include "common/uri_reference.h"

namespace audit {

// True when the href names a scheme other than http or https (mailto:,
// javascript:, tel:, data:, ...).
bool has_foreign_scheme(std::string_view href);

// The address a page's references resolve against: `<base href>` resolved
// against the page address when it is an http(s) address, else the page
// address; user information kept, as RFC 3986 keeps it.
std::string reference_base(std::string_view page_url, const std::optional<std::string>& base_href);
// The address a page's links resolve against: reference_base without user
// information, so no link inherits a password.
std::string link_base(std::string_view page_url, const std::optional<std::string>& base_href);

// Longest address a link is resolved to: a longer one stays as written, so a
// huge <base href> cannot make every tiny link of a page as long as itself.
inline constexpr size_t kMaxLinkLength = 8 * 1024;

// The address of one link: an href with another scheme than http(s) is kept
// as written; any other href, with surrounding HTML white space removed, is
// resolved against `base`, keeping the base's scheme, unless the result is
// longer than kMaxLinkLength (then it is kept as written). A password that
// the href itself carries is shown as "***" ("http://user:***@host/").
std::string make_link(const UriReference& base, std::string_view href);
std::string make_link(std::string_view base, std::string_view href);

// make_link for each of a page's hrefs, in order, given one at a time (the
// page's hrefs need not be gathered first). An href that builds on the base
// (no scheme, no host) is charged the base's and its own length against
// `budget`; once that does not fit, such hrefs are kept as written, so the
// links of a page stay within a multiple of its size, in memory and in time.
class LinkMaker {
 public:
  LinkMaker(std::string_view base, size_t budget);
  LinkMaker(const LinkMaker&) = delete;
  LinkMaker& operator=(const LinkMaker&) = delete;
  std::string operator()(std::string_view href);

 private:
  const std::string base_;
  const UriReference parsed_base_;  // views base_
  size_t budget_;
};

// LinkMaker over a list of hrefs.
std::vector<std::string> make_links(std::string_view base, const std::vector<std::string>& hrefs,
                                    size_t budget);

// Where a redirect sends: its Location made absolute against the address
// that answered (RFC 3986), and whether siteaudit would fetch it (http or
// https with a host).
struct RedirectTarget {
  std::string address;  // "" when the Location is missing or blank
  bool fetchable = false;
};
AUDIT_EXPORT RedirectTarget redirect_target(std::string_view base, std::string_view location);

// How every message names a redirect's target: "to ADDRESS", "to ADDRESS,
// which is not an http or https address", or "without naming a target". The
// address as given: the caller masks it with the rest of its message.
AUDIT_EXPORT std::string redirect_clause(const RedirectTarget& target);

// The host a site's links are compared with: the root address's host name
// in its one form (host_form: IDNA, lower-cased), without port, user
// information or a leading "www.". Empty when the root address has no host
// part.
std::string site_host(std::string_view root_url);

// Internal: an http(s) address whose host, in the same form and without a
// leading "www.", equals `site` or is a sub-domain of it. An empty `site` makes
// nothing internal; an address that cannot be split is external.
bool is_internal_link(std::string_view link, std::string_view site);

}  // namespace audit
