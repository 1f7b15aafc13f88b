#include "pageProbe/audit_state.h"

#include <utility>

namespace audit {

AuditState::AuditState()
    : analyser(std::make_unique<Analyser>()),
      request(std::make_unique<Request>()),
      scraper(std::make_unique<Scraper>()) {}

void AuditState::reset() {
  AuditState fresh{NoServices{}};
  fresh.headers_dict = std::move(headers_dict);
  *this = std::move(fresh);
  // Made one by one, so a failing constructor leaves the earlier ones new.
  analyser = std::make_unique<Analyser>();
  request = std::make_unique<Request>();
  scraper = std::make_unique<Scraper>();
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
