// The addresses and bodies that Request sends to the site and to outside
// services, as pure functions of their inputs.
#pragma once

#include <string>
#include <string_view>

#include "common/export.h"

namespace audit {

// "{scheme}://{netloc}{path}", joined as they stand.
AUDIT_EXPORT std::string site_file_url(std::string_view scheme, std::string_view netloc,
                                       std::string_view path);

// The address without "user:password@" in its host part.
AUDIT_EXPORT std::string strip_userinfo(std::string_view url);

// Percent-encodes everything but A-Z a-z 0-9 - . _ ~, for a query value.
AUDIT_EXPORT std::string encode_query_value(std::string_view s);

// The path and query of an address in the normal form RFC 3986 (6.2.2)
// gives: the hex digits of every percent escape upper-cased, escapes of
// unreserved characters (A-Z a-z 0-9 - . _ ~) decoded, then "." and ".."
// segments removed from the path. None of these changes what an address
// means: "/caf%c3%a9" is "/caf%C3%A9", "/%7Euser" "/~user", "/r/%2e%2e/a"
// "/a". A "%" that starts no escape is itself escaped ("%25"), so that
// normalising a normal form changes nothing.
AUDIT_EXPORT std::string normal_rest(std::string_view rest);

// `text` with every occurrence of each non-empty secret replaced by "***".
AUDIT_EXPORT std::string redact(std::string text, std::initializer_list<std::string_view> secrets);

// A profile's "/about" page: "?rel=author" removed where it stands, then
// "/about" appended. Throws std::invalid_argument unless the address is an
// absolute http or https address with a host.
AUDIT_EXPORT std::string googleplus_about_url(std::string_view profile_url);

// The +1 JSON-RPC body. Throws when `page_url` is not valid UTF-8.
AUDIT_EXPORT std::string plusone_payload(std::string_view page_url, std::string_view key);

// The geolocation query: https, the service host, the key and the address.
AUDIT_EXPORT std::string geolocation_url(std::string_view host, std::string_view key,
                                         std::string_view ip);

// The media type of a Content-Type value: what stands before its parameters,
// blanks trimmed, lower-cased ("Text/HTML ; charset=x" -> "text/html").
AUDIT_EXPORT std::string media_type(std::string_view content_type);

// An image media type (image/x-icon, image/png, image/svg+xml, ...): a
// browser shows any of them as a site's icon. Any case, parameters ignored.
AUDIT_EXPORT bool is_image_type(std::string_view content_type);

// A media type a browser shows as HTML: text/html or application/xhtml+xml,
// any case, parameters ignored.
AUDIT_EXPORT bool is_html_type(std::string_view content_type);

}  // namespace audit
