/*
 * Builds and clears the per-audit state. Both constructors end in make_services, which makes the
 * Analyser, Request and Scraper from the one stored http_settings. reset builds a whole
 * replacement the same way and moves it in. items_of, HintLists::of and section_name each map a
 * Section to an entry by its enum position.
 */
#include "pageProbe/audit_state.h"

#include <utility>

namespace audit {

AuditState::AuditState() : AuditState(settings_from_config()) {}

AuditState::AuditState(HttpSettings settings) : http_settings(std::move(settings)) {
  make_services();
}

void AuditState::make_services() {
  analyser = std::make_unique<Analyser>(http_settings);
  request = std::make_unique<Request>(RequestEnv{}, http_settings);
  scraper = std::make_unique<Scraper>(ScraperEnv{}, http_settings);
}

void AuditState::reset() {
  // The new services first: a constructor that fails leaves this state
  // whole, services included, instead of half reset with null services.
  AuditState fresh{NoServices{}, http_settings};
  fresh.make_services();
  fresh.headers_dict = std::move(headers_dict);
  *this = std::move(fresh);
}

const ResultDict& AuditState::items_of(Section section) const {
  // Listed in the order of Section's enumerators, as in the two arrays below; a new section needs
  // an entry in all three.
  const ResultDict* dicts[] = {&items_basicseo, &items_analyse,   &items_links,
                               &items_stats,    &items_usability, &items_tech};
  // kLinks, for example, is 2 and picks items_links.
  return *dicts[static_cast<size_t>(section)];
}

const std::vector<std::string>& HintLists::of(Section section) const {
  const std::vector<std::string>* lists[] = {&basicseo, &analyse,   &links,
                                             &stats,    &usability, &tech};
  return *lists[static_cast<size_t>(section)];
}

const char* section_name(Section section) {
  static const char* const kNames[] = {"basicseo", "analyse",   "links",
                                       "stats",    "usability", "tech"};
  return kNames[static_cast<size_t>(section)];
}

}  // namespace audit
