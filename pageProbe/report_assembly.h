// The HTML report of one audited page, assembled from what the audit left on
// its state: the six hint blocks, the six sections and their detail lists.
// The batch worker reports every page this way; siteaudit --report too.
#pragma once

#include <string>
#include <vector>

#include "common/export.h"
#include "pageProbe/audit_pipeline.h"
#include "pageProbe/audit_state.h"

namespace audit {

// Throws what Report throws (VERSION or CREDITS missing, say).
// `response_headers_list` fills the Tech section's "Response headers" list.
AUDIT_EXPORT std::string assemble_report(const AuditState& state, const HintLists& hints,
                                         const std::vector<std::string>& response_headers_list);

// The "Response headers" list: one "Name: value" text per header of the
// reply, in the order received (the report escapes them).
AUDIT_EXPORT std::vector<std::string> response_header_lines(const HeaderMap& headers);

}  // namespace audit
