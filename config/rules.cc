// The kind and range of every setting. A wrong value is refused where it comes
// in, naming the key: checked here once, a reader never meets an impossible
// limit (a cap that wraps to "no cap", a timeout that overflows) or a text
// that would add a header to a request. Messages never show a text's value:
// some settings are secrets.
#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <string_view>

#include "common/text.h"
#include "common/url_split.h"
#include "config/config.h"

namespace audit::config {
namespace {

enum class Kind { kInteger, kBoolean, kText, kTextList };

// What a text (or each entry of a list) must look like.
enum class Form {
  kText,        // any text
  kPlain,       // no control characters: it goes into a request or a path
  kHost,        // a host name or an IP address
  kHostPort,    // the same, with an optional ":port"
  kAddress,     // an absolute http or https address
  kQueryValue,  // inserted into an address without escaping
  kPin,         // "host:port:address", curl's resolve form
};

struct Rule {
  std::string_view key;
  Kind kind;
  Form form = Form::kText;
  // Texts: may be empty (empty switches a service off). Lists: may hold no
  // entry; an entry itself is never empty.
  bool empty_ok = true;
  int64_t min = 0;
  int64_t max = 0;
};

constexpr int64_t kDay = 86400;
constexpr int64_t kGiB = int64_t{1} << 30;

constexpr Rule kRules[] = {
    {"USERAGENTS", Kind::kTextList, Form::kPlain, false},
    {"ALEXA_API", Kind::kText, Form::kAddress},
    {"FACEBOOK_API", Kind::kText, Form::kAddress},
    {"TWITTER_API", Kind::kText, Form::kAddress},
    {"PLUSONE_API", Kind::kText, Form::kAddress},
    {"PAGERANK_API", Kind::kText, Form::kAddress},
    {"MOZ_API", Kind::kText, Form::kAddress},
    {"GEOLOCATION_HOST", Kind::kText, Form::kHostPort},
    {"WHOIS_SERVER", Kind::kText, Form::kHost},
    {"IPINFODB_KEY", Kind::kText, Form::kQueryValue},
    {"MOZ_ACCESS_ID", Kind::kText, Form::kPlain},
    {"MOZ_SECRET_KEY", Kind::kText, Form::kPlain},
    {"PLUSONE_KEY", Kind::kText, Form::kPlain},
    {"DOCS_FORMATS", Kind::kTextList},
    {"MULTIMEDIA_FORMATS", Kind::kTextList},
    {"BAD_URL_CHARS", Kind::kTextList},
    {"HELP_SITE_HOST", Kind::kText, Form::kHost, false},
    {"EXAMPLE_DOMAIN", Kind::kText, Form::kHost, false},
    {.key = "MAIN_KEYWORDS_NUMBER", .kind = Kind::kInteger, .min = 0, .max = 1000},
    {"VERSION", Kind::kText},
    {"CREDITS", Kind::kText},
    {.key = "HTTP_CONNECT_TIMEOUT", .kind = Kind::kInteger, .min = 1, .max = kDay},
    {.key = "HTTP_TIMEOUT", .kind = Kind::kInteger, .min = 1, .max = kDay},
    {.key = "HTTP_COMPANION_TIMEOUT", .kind = Kind::kInteger, .min = 1, .max = kDay},
    {.key = "HTTP_MAX_BODY", .kind = Kind::kInteger, .min = 1, .max = kGiB},
    {"CA_FILE", Kind::kText, Form::kPlain},
    {"RESOLVE", Kind::kTextList, Form::kPin},
    {"RESOLVE_ONLY", Kind::kBoolean},
};

const Rule* find_rule(std::string_view key) {
  for (const Rule& rule : kRules) {
    if (rule.key == key) return &rule;
  }
  return nullptr;
}

std::string form_text(Form form) {
  switch (form) {
    case Form::kText:
      return "a text";
    case Form::kPlain:
      return "a text without control characters";
    case Form::kHost:
      return "a host name";
    case Form::kHostPort:
      return "a host name with an optional port";
    case Form::kAddress:
      return "an absolute http or https address";
    case Form::kQueryValue:
      return "a text of letters, digits, '-', '.', '_' and '~'";
    case Form::kPin:
      return "a \"host:port:address\" text";
  }
  return "";
}

std::string expectation(const Rule& rule) {
  switch (rule.kind) {
    case Kind::kInteger:
      return "an integer from " + std::to_string(rule.min) + " to " + std::to_string(rule.max);
    case Kind::kBoolean:
      return "true or false";
    case Kind::kText:
      if (!rule.empty_ok) return "a non-empty " + form_text(rule.form).substr(2);
      if (rule.form == Form::kText || rule.form == Form::kPlain) return form_text(rule.form);
      return "empty or " + form_text(rule.form);
    case Kind::kTextList: {
      std::string entry = rule.form == Form::kPin ? form_text(rule.form)
                                                  : "a non-empty " + form_text(rule.form).substr(2);
      return std::string(rule.empty_ok ? "a list" : "a non-empty list") + ", each entry " + entry;
    }
  }
  return "";
}

// What was given instead. Numbers and truth values are shown only for the
// settings that hold them, so a secret given as a number stays hidden.
std::string given(const Value& v, bool show) {
  if (v.is_none()) return "null";
  if (v.is_bool()) return show ? (v.as_bool() ? "true" : "false") : "a truth value";
  if (v.is_int()) return show ? std::to_string(v.as_int()) : "an integer";
  if (v.is_real()) return show ? real_to_text(v.as_real()) : "a real";
  if (v.is_text()) return "a text";
  if (v.is_list()) return v.as_list().empty() ? "an empty list" : "a list";
  if (v.is_map()) return "an object";
  return "a cookie table";
}

bool has_control(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7F;
  });
}

bool is_ip(std::string_view s, int family) {
  if (s.empty() || s.size() > 45) return false;
  std::array<unsigned char, 16> out{};
  return inet_pton(family, std::string(s).c_str(), out.data()) == 1;
}

// Letters, digits, "-" and "_" in dot-separated labels of 1 to 63 bytes; a
// final dot (the root) is allowed.
bool is_dns_name(std::string_view s) {
  if (!s.empty() && s.back() == '.') s.remove_suffix(1);
  if (s.empty() || s.size() > 253) return false;
  size_t label = 0;
  for (char c : s) {
    if (c == '.') {
      if (label == 0) return false;
      label = 0;
      continue;
    }
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_';
    if (!ok || ++label > 63) return false;
  }
  return label > 0;
}

// A host as an address writes it: a name, a dotted IPv4 address or a
// bracketed IPv6 one. A name never ends in an all-digit label, so
// "256.1.1.1" is a wrong address, not a name.
bool is_host(std::string_view s) {
  if (s.size() > 2 && s.front() == '[' && s.back() == ']') {
    return is_ip(s.substr(1, s.size() - 2), AF_INET6);
  }
  if (is_ip(s, AF_INET)) return true;
  std::string_view last = s.substr(s.rfind('.', s.size() - 2) + 1);
  if (!last.empty() && last.back() == '.') last.remove_suffix(1);
  const bool numeric =
      std::all_of(last.begin(), last.end(), [](char c) { return c >= '0' && c <= '9'; });
  return !numeric && is_dns_name(s);
}

bool is_port(std::string_view s) {
  int port = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), port);
  return !s.empty() && s.size() <= 5 && s.front() != '-' && ec == std::errc() &&
         end == s.data() + s.size() && port >= 1 && port <= 65535;
}

// "host" or "host:port"; the problem, if any.
std::optional<std::string> host_port_problem(std::string_view s) {
  size_t colon = s.rfind(':');
  if (colon != std::string_view::npos && s.find(']', colon) != std::string_view::npos) {
    colon = std::string_view::npos;  // inside the IPv6 brackets
  }
  if (!is_host(s.substr(0, colon))) return "a text whose host is not a host name";
  if (colon != std::string_view::npos && !is_port(s.substr(colon + 1))) {
    return "a text whose port is not from 1 to 65535";
  }
  return std::nullopt;
}

std::optional<std::string> address_problem(std::string_view s) {
  const std::string lower = ascii_lower(s.substr(0, 8));
  size_t rest = starts_with(lower, "http://") ? 7 : starts_with(lower, "https://") ? 8 : 0;
  if (rest == 0) return "a text that does not start with http:// or https://";
  if (s.find(' ') != std::string_view::npos) return "an address holding a blank";
  std::string_view authority = s.substr(rest, s.find_first_of("/?#", rest) - rest);
  const size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (authority.empty()) return "an address without a host";
  return host_port_problem(authority);
}

std::optional<std::string> pin_problem(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  const size_t c1 = s.find(':');
  const size_t c2 = c1 == std::string_view::npos ? c1 : s.find(':', c1 + 1);
  if (c2 == std::string_view::npos) return "a text that is not host:port:address";
  // A name written in Unicode is pinned in its IDNA form, without the
  // final dot of a fully qualified name.
  const std::string host = host_form(s.substr(0, c1));
  if (host.ends_with('.') || !is_dns_name(host)) return "a pin whose host is not a host name";
  if (!is_port(s.substr(c1 + 1, c2 - c1 - 1))) return "a pin whose port is not from 1 to 65535";
  std::string_view addresses = s.substr(c2 + 1);
  // curl takes a comma-separated list of numeric addresses.
  while (true) {
    const size_t comma = addresses.find(',');
    std::string_view a = addresses.substr(0, comma);
    if (a.size() > 2 && a.front() == '[' && a.back() == ']') a = a.substr(1, a.size() - 2);
    if (!is_ip(a, AF_INET) && !is_ip(a, AF_INET6)) {
      return "a pin whose address is not an IP address";
    }
    if (comma == std::string_view::npos) return std::nullopt;
    addresses.remove_prefix(comma + 1);
  }
}

std::optional<std::string> text_problem(Form form, bool empty_ok, std::string_view s) {
  if (s.empty()) {
    if (empty_ok) return std::nullopt;
    return "an empty text";
  }
  if (form != Form::kText && has_control(s)) return "a text holding a control character";
  switch (form) {
    case Form::kText:
    case Form::kPlain:
      return std::nullopt;
    case Form::kHost:
      if (is_host(s)) return std::nullopt;
      return "a text that is not a host name";
    case Form::kHostPort:
      return host_port_problem(s);
    case Form::kAddress:
      return address_problem(s);
    case Form::kQueryValue:
      for (char c : s) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
        if (!ok) return "a text holding other characters";
      }
      return std::nullopt;
    case Form::kPin:
      return pin_problem(s);
  }
  return std::nullopt;
}

// What is wrong with `v` under `rule`, in words that show no text value.
std::optional<std::string> problem(const Rule& rule, const Value& v) {
  switch (rule.kind) {
    case Kind::kInteger:
      if (!v.is_int() || v.as_int() < rule.min || v.as_int() > rule.max) return given(v, true);
      return std::nullopt;
    case Kind::kBoolean:
      if (!v.is_bool()) return given(v, true);
      return std::nullopt;
    case Kind::kText:
      if (!v.is_text()) return given(v, false);
      return text_problem(rule.form, rule.empty_ok, v.as_text());
    case Kind::kTextList: {
      if (!v.is_list() || (v.as_list().empty() && !rule.empty_ok)) return given(v, false);
      const List& entries = v.as_list();
      for (size_t i = 0; i < entries.size(); ++i) {
        auto wrong = entries[i].is_text() ? text_problem(rule.form, false, entries[i].as_text())
                                          : given(entries[i], false);
        if (wrong) {
          return "entry " + std::to_string(i + 1) + " of " + std::to_string(entries.size()) + ": " +
                 *wrong;
        }
      }
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// Edits (insert, delete, replace) between two keys, for "did you mean".
size_t distance(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::string unknown_key_warning(const std::string& key) {
  std::string warning = "unknown setting " + key + " has no effect";
  if (key.size() > 64) return warning;  // no one misspells a key this long
  const Rule* nearest = nullptr;
  size_t best = 3;  // a misspelling is at most two edits away
  for (const Rule& rule : kRules) {
    const size_t d = iequals(rule.key, key) ? 0 : distance(rule.key, key);
    if (d < best) {
      best = d;
      nearest = &rule;
    }
  }
  if (nearest != nullptr) warning += " (did you mean " + std::string(nearest->key) + "?)";
  return warning;
}

}  // namespace

std::vector<std::string> check(const Map& settings) {
  std::vector<std::string> warnings;
  for (const auto& [key, value] : settings) {
    const Rule* rule = find_rule(key);
    if (rule == nullptr) {
      warnings.push_back(unknown_key_warning(key));
      continue;
    }
    if (auto wrong = problem(*rule, value)) {
      throw ConfigError("setting " + key + ": expected " + expectation(*rule) + ", got " + *wrong);
    }
  }
  return warnings;
}

}  // namespace audit::config
