#include "pageProbe/audit_state.h"

#include <utility>

namespace audit {

AuditState::AuditState()
    : analyser(std::make_unique<Analyser>()),
      request(std::make_unique<Request>()),
      scraper(std::make_unique<Scraper>()) {}

void AuditState::reset() {
  // The new services first: a constructor that fails leaves this state
  // whole, services included, instead of half reset with null services.
  AuditState fresh{NoServices{}};
  fresh.analyser = std::make_unique<Analyser>();
  fresh.request = std::make_unique<Request>();
  fresh.scraper = std::make_unique<Scraper>();
  fresh.headers_dict = std::move(headers_dict);
  *this = std::move(fresh);
}

const ResultDict& AuditState::items_of(Section section) const {
  const ResultDict* dicts[] = {&items_basicseo, &items_analyse,   &items_links,
                               &items_stats,    &items_usability, &items_tech};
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
