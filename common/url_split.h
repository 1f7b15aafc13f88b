// The address splitter: RFC 1808's six parts (scheme, netloc, path, params,
// query, fragment). Pure; the memoised form keeps one bounded, thread-safe
// cache per caller class for the whole process.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/export.h"

namespace audit {

struct UrlParts {
  std::string scheme;  // lower-cased, "" when the address names none
  std::string netloc;  // host part as written: user information and port kept
  std::string path;
  std::string params;    // after the last path segment's ";"
  std::string query;     // after "?", without it
  std::string fragment;  // after "#", without it
  friend bool operator==(const UrlParts&, const UrlParts&) = default;
};

// Throws std::invalid_argument for an address the splitter rejects (an
// unbalanced "[" or "]" in the host part).
AUDIT_EXPORT UrlParts url_split(std::string_view url);

// url_split's scheme and host part alone (the host part a view of `url`),
// for callers that read nothing else: no copy of the rest is made. Throws
// as url_split does.
struct SchemeAndNetloc {
  std::string scheme;
  std::string_view netloc;
};
AUDIT_EXPORT SchemeAndNetloc url_scheme_and_netloc(std::string_view url);

// Joins the parts back into an address.
AUDIT_EXPORT std::string url_unsplit(const UrlParts& p);

// The host name of a host part: user information, port and IPv6 brackets
// removed, lower-cased.
AUDIT_EXPORT std::string netloc_host(std::string_view netloc);
// The same host name as written (letter case kept), a view into `netloc`.
AUDIT_EXPORT std::string_view netloc_hostname(std::string_view netloc);
// The host part without user information ("user:pass@" removed).
AUDIT_EXPORT std::string netloc_without_userinfo(std::string_view netloc);
// False when the host part names a port that is not a number
// ("site.test:8O"; "u:pa" of "http://u:pa/ss@site.test/", whose password a
// "/" cut short); no port, or an empty one, is fine.
AUDIT_EXPORT bool port_is_number(std::string_view netloc);

// One form for the names of one host, so that "BÜCHER.test", "bücher.test",
// "xn--bcher-kva.test" and the fully qualified "xn--bcher-kva.test." compare
// equal: the IDNA ASCII form (UTS #46, nontransitional, as browsers send it),
// lower-cased, without the final dot of the root. An ASCII name is only
// lower-cased; a name IDNA refuses is lower-cased as written (lower_form).
AUDIT_EXPORT std::string host_form(std::string_view host);

// RFC 3986 5.2.4: "." and ".." segments removed from a path.
AUDIT_EXPORT std::string remove_dot_segments(std::string_view path);

// An http or https address (any letter case) whose path is empty with the
// root path "/" put before its query or fragment ("http://site.test?q" ->
// "http://site.test/?q"): the two name one page. Any other text as it is.
AUDIT_EXPORT std::string with_root_path(std::string_view url);

// An http(s) address, or a reference without a scheme (read against an
// http(s) page), with every "\" before its query or fragment read as "/",
// as browsers read these addresses ("\docs\a.html" is "/docs/a.html").
// Another scheme's address as it is.
AUDIT_EXPORT std::string backslashes_as_slashes(std::string_view url);

// Masks every password in user information for logs and messages:
// "http://user:pass@host" -> "http://user:***@host". After "//" the password
// runs from the first ":" to the last "@" of the host part (blanks, quotes,
// "@" and ":" included), as the splitter reads it; when what is left of the
// host part names no port (a "/", "?", "#" or "\" in the password ended it:
// "http://u:pa/ss@host/"), to the address's last "@". A quote right before
// the scheme ends the address at its closing quote. Only user information
// is masked: the path, query and fragment are kept as written
// ("http://h/a.html?x=a:b@c#:@" is unchanged), but for an address written
// inside them and a bare "user:pass@host" that a "," or ";" glues to them.
// Bare "user:pass@host" tokens, alone or after a word and a "/", are masked
// before their first "/", "?" or "#". Texts without a password are returned
// unchanged.
AUDIT_EXPORT std::string mask_password(std::string_view text);

// Where mask_password finds the password of one address: its host part runs
// from after the first "//" to the first "/", "?" or "#"; the user
// information from there to its last "@" (the address's last "@" when the
// host part names no port), the password from the first ":".
// Offsets into the address; none when it holds no password.
struct PasswordSpan {
  size_t userinfo = 0;  // the user name's first character
  size_t colon = 0;     // the ":" before the password
  size_t at = 0;        // the "@" after it
};
AUDIT_EXPORT std::optional<PasswordSpan> find_password(std::string_view url);

// The user information of an address with its password, "user:password@"
// (find_password); "" when the address holds no password.
AUDIT_EXPORT std::string password_userinfo(std::string_view url);
// `text` with every `userinfo` ("user:password@") written "user:***@": for a
// text that may quote the address in a form mask_password cannot read (a
// password with blanks). Only the whole user information is masked; the
// password's characters elsewhere are kept.
AUDIT_EXPORT std::string hide_userinfo(std::string_view text, std::string_view userinfo);

// Memoised url_split: one cache per `cache_name` ("Scraper", "Analyser"),
// bounded in bytes (least recently used entries are dropped), safe for
// concurrent use. Addresses longer than kUrlCacheMaxKeyBytes are split
// without being kept. Failures are not cached and reach the caller.
AUDIT_EXPORT UrlParts urlparse_cached(std::string_view cache_name, std::string_view url);

// Bytes each cache holds at most (keys, parts and bookkeeping).
inline constexpr size_t kUrlCacheMaxBytes = 4 * 1024 * 1024;
// Longest address a cache keeps.
inline constexpr size_t kUrlCacheMaxKeyBytes = 2 * 1024;
// Entries and bytes the named cache holds now (0 for a cache not used yet).
AUDIT_EXPORT size_t urlparse_cache_size(std::string_view cache_name);
AUDIT_EXPORT size_t urlparse_cache_bytes(std::string_view cache_name);

}  // namespace audit
