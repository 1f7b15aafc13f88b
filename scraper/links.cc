#include "scraper/links.h"

#include <new>

#include "common/text.h"
#include "common/url_split.h"
#include "request/addresses.h"

namespace audit {

namespace {

// HTML's ASCII white space, which browsers strip from an href.
bool is_html_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

std::string_view strip_html_space(std::string_view s) {
  while (!s.empty() && is_html_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_html_space(s.back())) s.remove_suffix(1);
  return s;
}

// An href as browsers read it: HTML white space stripped and, in an http(s)
// link, a "\" before the query read as "/". `kept` holds the text when it
// had to change; the result may view it.
std::string_view read_href(std::string_view href, std::string& kept) {
  href = strip_html_space(href);
  if (href.find('\\') == std::string_view::npos) return href;
  kept = backslashes_as_slashes(href);
  return kept;
}

std::string without_www(std::string host) {
  if (starts_with(host, "www.")) host.erase(0, 4);
  return host;
}

bool is_http_scheme(std::string_view scheme) {
  return iequals(scheme, "http") || iequals(scheme, "https");
}

}  // namespace

bool has_foreign_scheme(std::string_view href) {
  const UriReference ref = parse_uri_reference(strip_html_space(href));
  return ref.scheme && !is_http_scheme(*ref.scheme);
}

namespace {

// A password in the address's own user information as "***", by the rule of
// every output (find_password): an href may carry one, and the link lists
// end up in reports.
std::string masked_password(std::string link) {
  if (link.find('@') == std::string::npos) return link;  // no user information
  // Its authority follows the first "//", where find_password looks.
  if (!parse_uri_reference(link).authority) return link;
  const auto password = find_password(link);
  if (!password) return link;
  return link.replace(password->colon + 1, password->at - password->colon - 1, "***");
}

}  // namespace

std::string reference_base(std::string_view page_url, const std::optional<std::string>& base_href) {
  if (!base_href || has_foreign_scheme(*base_href)) return std::string(page_url);
  std::string kept;
  return resolve_reference(page_url, read_href(*base_href, kept));
}

std::string link_base(std::string_view page_url, const std::optional<std::string>& base_href) {
  return strip_userinfo(reference_base(page_url, base_href));
}

namespace {

// make_link of an href already read as `ref`.
std::string make_link(const UriReference& base, std::string_view href, const UriReference& ref) {
  if (ref.scheme && !is_http_scheme(*ref.scheme)) return masked_password(std::string(href));
  std::string link = resolve_reference(base, ref);
  if (link.size() > kMaxLinkLength) link.assign(href);
  return masked_password(std::move(link));
}

}  // namespace

std::string make_link(const UriReference& base, std::string_view href) {
  std::string kept;
  return make_link(base, href, parse_uri_reference(read_href(href, kept)));
}

std::string make_link(std::string_view base, std::string_view href) {
  return make_link(parse_uri_reference(base), href);
}

LinkMaker::LinkMaker(std::string_view base, size_t budget)
    : base_(base), parsed_base_(parse_uri_reference(base_)), budget_(budget) {}

std::string LinkMaker::operator()(std::string_view href) {
  std::string kept;
  const UriReference ref = parse_uri_reference(read_href(href, kept));
  if (!ref.scheme && !ref.authority) {
    // At most the base and the href: charged before the work is done.
    const size_t bound = base_.size() + href.size();
    if (bound > budget_) return masked_password(std::string(href));
    budget_ -= bound;
  }
  return make_link(parsed_base_, href, ref);
}

std::vector<std::string> make_links(std::string_view base, const std::vector<std::string>& hrefs,
                                    size_t budget) {
  LinkMaker make(base, budget);
  std::vector<std::string> links;
  links.reserve(hrefs.size());
  for (const std::string& href : hrefs) links.push_back(make(href));
  return links;
}

RedirectTarget redirect_target(std::string_view base, std::string_view location) {
  const std::string trimmed = trim_ascii(location);
  if (trimmed.empty()) return {};
  RedirectTarget target{resolve_reference(base, trimmed)};
  try {
    const SchemeAndNetloc parts = url_scheme_and_netloc(target.address);
    target.fetchable =
        (parts.scheme == "http" || parts.scheme == "https") && !netloc_host(parts.netloc).empty();
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    target.fetchable = false;  // an unbalanced "[" in the host part
  }
  return target;
}

std::string redirect_clause(const RedirectTarget& target) {
  if (target.address.empty()) return "without naming a target";
  if (target.fetchable) return "to " + target.address;
  return "to " + target.address + ", which is not an http or https address";
}

std::string site_host(std::string_view root_url) {
  return without_www(host_form(netloc_host(urlparse_cached("Scraper", root_url).netloc)));
}

bool is_internal_link(std::string_view link, std::string_view site) {
  if (site.empty()) return false;
  SchemeAndNetloc parts;
  try {
    parts = url_scheme_and_netloc(link);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return false;
  }
  if (parts.scheme != "http" && parts.scheme != "https") return false;
  const std::string host = without_www(host_form(netloc_host(parts.netloc)));
  if (host.empty()) return false;
  return host == site || (host.size() > site.size() && ends_with(host, site) &&
                          host[host.size() - site.size() - 1] == '.');
}

}  // namespace audit
