/*
 * Splits a text into the five components of a reference as views into it, joins components back,
 * and resolves a reference against a base by RFC 3986. Resolution takes each target component from
 * the reference or the base, cleans paths with remove_dot_segments, and recomposes the result
 * while its views are still alive.
 */
#include "common/uri_reference.h"

#include "common/text.h"
#include "common/url_split.h"

namespace audit {

namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_scheme_char(char c) {
  return is_alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// RFC 3986 5.2.3.
std::string merge_paths(const UriReference& base, std::string_view ref_path) {
  if (base.authority && base.path.empty()) return std::string(1, '/').append(ref_path);
  // Else the base path through its last "/" is kept: "/x/y" and "z" give "/x/z"; a base path
  // without "/" is dropped.
  const size_t slash = base.path.rfind('/');
  if (slash == std::string_view::npos) return std::string(ref_path);
  std::string merged(base.path.substr(0, slash + 1));
  merged += ref_path;
  return merged;
}

}  // namespace

UriReference parse_uri_reference(std::string_view s) {
  UriReference ref;
  // scheme: ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":" before any "/?#".
  size_t colon = s.find_first_of(":/?#");
  if (colon != std::string_view::npos && colon > 0 && s[colon] == ':' && is_alpha(s[0])) {
    bool valid = true;
    for (size_t i = 1; i < colon; ++i) valid = valid && is_scheme_char(s[i]);
    if (valid) {
      ref.scheme = s.substr(0, colon);
      s.remove_prefix(colon + 1);
    }
  }
  if (starts_with(s, "//")) {
    s.remove_prefix(2);
    size_t end = s.find_first_of("/?#");
    ref.authority = s.substr(0, end);
    s.remove_prefix(end == std::string_view::npos ? s.size() : end);
  }
  // The fragment is cut first so that a "?" inside it stays in the fragment.
  size_t hash = s.find('#');
  if (hash != std::string_view::npos) {
    ref.fragment = s.substr(hash + 1);
    s = s.substr(0, hash);
  }
  size_t question = s.find('?');
  if (question != std::string_view::npos) {
    ref.query = s.substr(question + 1);
    s = s.substr(0, question);
  }
  ref.path = s;
  return ref;
}

std::string recompose(const UriReference& ref) {
  std::string out;
  if (ref.scheme) (out += *ref.scheme) += ':';
  if (ref.authority) (out += "//") += *ref.authority;
  out += ref.path;
  if (ref.query) (out += '?') += *ref.query;
  if (ref.fragment) (out += '#') += *ref.fragment;
  return out;
}

std::string resolve_reference(const UriReference& base, const UriReference& ref) {
  UriReference target;
  // Outer scope so it outlives the recompose call at the end.
  std::string path;  // target.path views it
  if (ref.scheme) {
    target.scheme = ref.scheme;
    target.authority = ref.authority;
    path = remove_dot_segments(ref.path);
    target.query = ref.query;
  } else {
    if (ref.authority) {
      target.authority = ref.authority;
      path = remove_dot_segments(ref.path);
      target.query = ref.query;
    } else {
      if (ref.path.empty()) {
        path = base.path;
        target.query = ref.query ? ref.query : base.query;
      } else {
        path = remove_dot_segments(ref.path.front() == '/' ? std::string(ref.path)
                                                           : merge_paths(base, ref.path));
        target.query = ref.query;
      }
      target.authority = base.authority;
    }
    target.scheme = base.scheme;
  }
  target.path = path;
  // The fragment comes from the reference alone; the base's is dropped.
  target.fragment = ref.fragment;
  return recompose(target);
}

std::string resolve_reference(std::string_view base, std::string_view ref) {
  return resolve_reference(parse_uri_reference(base), parse_uri_reference(ref));
}

}  // namespace audit
