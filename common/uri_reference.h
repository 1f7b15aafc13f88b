// RFC 3986 references: the five components of an address or a relative
// reference, and the target of a reference against a base address. Pure
// functions on texts; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/export.h"

namespace audit {

// The five components of RFC 3986's generic syntax (Appendix B); a component
// that is absent differs from one that is present and empty. The views point
// into the parsed text.
struct UriReference {
  std::optional<std::string_view> scheme;
  std::optional<std::string_view> authority;
  std::string_view path;
  std::optional<std::string_view> query;
  std::optional<std::string_view> fragment;
};

AUDIT_EXPORT UriReference parse_uri_reference(std::string_view text);
AUDIT_EXPORT std::string recompose(const UriReference& ref);
// RFC 3986 5.2.2 (strict): the target of `ref` against the base address.
AUDIT_EXPORT std::string resolve_reference(const UriReference& base, const UriReference& ref);
AUDIT_EXPORT std::string resolve_reference(std::string_view base, std::string_view ref);

}  // namespace audit
