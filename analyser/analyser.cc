#include "analyser/analyser.h"

#include <utility>

#include "analyser/hints.h"
#include "analyser/keywords.h"
#include "analyser/readability.h"
#include "common/guard.h"
#include "common/text.h"
#include "common/url_split.h"
#include "config/config.h"
#include "request/request.h"

namespace audit {
namespace {

std::string info_line(std::string_view action) { return "Analyser - " + std::string(action); }
// The class's error lines carry two blanks before the dash.
std::string error_line(std::string_view action) {
  return "Analyser  - Error during " + std::string(action) + ", ";
}

Value count_of(const std::vector<std::string>& list) {
  return Value(static_cast<int64_t>(list.size()));
}

// The hosts that hint sentences name; each setting falls back to its default.
analyser::HintSites hint_sites() {
  analyser::HintSites sites;
  auto read = [](const char* key, std::string& into) {
    try {
      into = config::text(key);
    } catch (const config::ConfigError&) {
      // Keep the default.
    }
  };
  read("HELP_SITE_HOST", sites.help_host);
  read("EXAMPLE_DOMAIN", sites.example_domain);
  return sites;
}

}  // namespace

Analyser::Analyser() : Analyser(settings_from_config()) {}

Analyser::Analyser(HttpSettings settings) : settings_(std::move(settings)) {}
Analyser::~Analyser() = default;

void Analyser::release_connections() { twin_client_.reset(); }

UrlParts Analyser::urlparse(std::string_view url) const { return urlparse_cached("Analyser", url); }

std::string Analyser::refine_title(std::string_view title) const {
  return analyser::refine_title(title);
}

double Analyser::analyse_text_readability(std::string_view plaintext) const {
  return guarded_rethrow(*this, error_line("analyse text readability"), [&] {
    const double score = analyser::readability(plaintext);
    log("info", info_line("analyse text readability"), score);
    return score;
  });
}

std::string Analyser::generate_md5_sum(std::string_view plaintext) const {
  return guarded_rethrow(*this, error_line("generate md5 sum"), [&] {
    std::string hash = analyser::md5_hex(plaintext);
    log("info", info_line("generate md5 sum"), hash);
    return hash;
  });
}

std::string Analyser::analyse_robots(std::string_view robots) const {
  std::string result = "None";
  guarded(*this, error_line("analyse robots"), [&] {
    std::string line = analyser::sitemap_line(robots);
    log("info", info_line("analyse robots"), line);
    result = std::move(line);
  });
  return result;
}

bool Analyser::friendly_url(std::string_view url) const {
  bool verdict = true;
  guarded(*this, error_line("friendly url"), [&] {
    analyser::walk_bad_chars(url, config::value("BAD_URL_CHARS").as_list(), verdict);
    log("info", info_line("friendly url"), verdict);
  });
  return verdict;
}

Urlen Analyser::url_length(std::string_view url) const {
  Urlen lengths;
  guarded(*this, error_line("url length"), [&] {
    lengths.url = static_cast<int64_t>(char_length(url));
    lengths.domain = analyser::domain_length(urlparse(url).netloc);
    log("info", info_line("url length"), lengths.url);
  });
  return lengths;
}

namespace {

// The whole-number measures of the split address: 0 after a failure.
template <typename F>
int64_t address_measure(const Analyser& who, std::string_view action, std::string_view url,
                        F measure) {
  int64_t result = 0;
  guarded(who, error_line(action), [&] {
    result = measure(who.urlparse(url));
    who.log("info", info_line(action), result);
  });
  return result;
}

}  // namespace

int64_t Analyser::domain_level(std::string_view url) const {
  return address_measure(*this, "domain level", url,
                         [](const UrlParts& p) { return analyser::domain_level_of(p.netloc); });
}

int64_t Analyser::url_depth(std::string_view url) const {
  return address_measure(*this, "url depth", url, [](const UrlParts& p) {
    return analyser::url_depth_of(p.netloc, p.path);
  });
}

int64_t Analyser::number_in_domain(std::string_view url) const {
  return address_measure(*this, "number in domain", url,
                         [](const UrlParts& p) { return analyser::digits_in_domain(p.netloc); });
}

std::vector<std::string> Analyser::unfriendly_urls(const std::vector<std::string>& urls) const {
  std::vector<std::string> result;
  guarded(*this, error_line("unfriendly urls"), [&] {
    std::vector<std::string> found;
    for (const auto& url : urls) {
      if (!friendly_url(url)) found.push_back(url);
    }
    // Only the complete list becomes the result, before its info line.
    result = std::move(found);
    log("info", info_line("unfriendly urls"), count_of(result));
  });
  return result;
}

std::vector<std::string> Analyser::find_duplicates(const std::vector<std::string>& links) const {
  std::vector<std::string> result;
  guarded(*this, error_line("find duplicates"), [&] {
    std::vector<std::string> found = analyser::duplicates_of(links);
    log("info", info_line("find duplicates"), count_of(found));
    result = std::move(found);
  });
  return result;
}

Ratio Analyser::text_html_ratio(std::string_view text_content,
                                std::string_view html_content) const {
  return guarded_rethrow(*this, error_line("text html ratio"), [&] {
    const Ratio ratio = analyser::text_html_ratio_of(text_content, html_content);
    log("info", info_line("text html ratio"), ratio.text_html_ratio);
    return ratio;
  });
}

Value Analyser::max_advised_links(std::string_view text_content) const {
  Value result = Value(0);
  guarded(*this, error_line("max advised links"), [&] {
    const double links = analyser::advised_links(text_content);
    log("info", info_line("max advised links"), links);
    result = Value(links);
  });
  return result;
}

namespace {

std::vector<std::string> check_title(const Analyser& who, std::string_view action,
                                     const std::vector<std::string>& texts,
                                     std::string_view title) {
  std::vector<std::string> result;
  guarded(who, error_line(action), [&] {
    result = analyser::title_words_in(texts, title);
    who.log("info", info_line(action), count_of(result));
  });
  return result;
}

}  // namespace

std::vector<std::string> Analyser::check_title_headers_keywords(const std::vector<std::string>& hs,
                                                                std::string_view title) const {
  return check_title(*this, "check title headers keywords", hs, title);
}

std::vector<std::string> Analyser::check_title_main_keywords(
    const std::vector<std::string>& main_keywords, std::string_view title) const {
  return check_title(*this, "check title main keywords", main_keywords, title);
}

std::vector<std::string> Analyser::check_title_bolds(const std::vector<std::string>& bolds,
                                                     std::string_view title) const {
  return check_title(*this, "check title bolds", bolds, title);
}

bool Analyser::check_canonical_match(std::string_view url, std::string_view canonical,
                                     std::string_view base) const {
  const bool match = analyser::canonical_matches(url, canonical, base.empty() ? url : base);
  log("info", info_line("check canonical match"), match);
  return match;
}

int64_t Analyser::check_www_301(std::string_view url, const std::optional<std::string>& proxy,
                                std::stop_token stop) const {
  int64_t status = 0;
  guarded(*this, error_line("check 301 www"), [&] {
    const std::optional<std::string> twin = analyser::twin_address(url, urlparse(url));
    int64_t code = 0;
    // An IP-literal host has no twin: nothing is sent, nothing looked up.
    if (twin) {
      if (!twin_client_) twin_client_ = curl_session_client();
      Request request(RequestEnv{twin_client_, nullptr}, settings_);
      // A companion request: a stalled twin must not hold the audit long.
      request.companion = true;
      request.discard_body = true;
      request.set_proxy(proxy);
      request.set_url(*twin);
      // Reading the status of no reply (a failed fetch) throws: the result is 0.
      code = request.get_url(std::move(stop)).status_code();
    }
    log("info", info_line("check 301 www"), code);
    status = code;
  });
  return status;
}

namespace {

// The generators' catch-all covers the info line as well: a failing log
// leaves the complete list as the answer.
std::vector<std::string> hints_of(const Analyser& who, std::string_view action,
                                  analyser::HintList list) {
  if (list.failure) {
    who.log("error", error_line(action), *list.failure);
  } else {
    guarded(who, error_line(action),
            [&] { who.log("info", info_line(action), count_of(list.hints)); });
  }
  return std::move(list.hints);
}

}  // namespace

std::vector<std::string> Analyser::gen_basicseo_hints(const ResultDict& items_basicseo) const {
  return hints_of(*this, "gen basicseo hints",
                  analyser::basicseo_hints(items_basicseo, hint_sites()));
}

std::vector<std::string> Analyser::gen_analyse_hints(const ResultDict& items_analyse) const {
  return hints_of(*this, "gen analyse hints", analyser::analyse_hints(items_analyse));
}

std::vector<std::string> Analyser::gen_links_hints(const ResultDict& items_links) const {
  return hints_of(*this, "gen links hints", analyser::links_hints(items_links, hint_sites()));
}

std::vector<std::string> Analyser::gen_stats_hints(const ResultDict& items_stats) const {
  return hints_of(*this, "gen stats hints", analyser::stats_hints(items_stats, hint_sites()));
}

std::vector<std::string> Analyser::gen_usability_hints(const ResultDict& items_usability) const {
  return hints_of(*this, "gen usability hints",
                  analyser::usability_hints(items_usability, hint_sites()));
}

std::vector<std::string> Analyser::gen_tech_hints(const ResultDict& items_tech) const {
  return hints_of(*this, "gen tech hints", analyser::tech_hints(items_tech));
}

}  // namespace audit

extern "C" void initanalyser() {
  // Nothing to prepare: the split cache and the digest set themselves up on
  // first use, and Request's library does its own start-up.
}
