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

}  // namespace audit
