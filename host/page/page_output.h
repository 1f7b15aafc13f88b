// The page command's two forms of one recorded audit: live text per signal
// (control characters escaped) and the one JSON object of --json.
// Pure functions.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "host/page/recorder.h"
#include "pageProbe/pageprobe.h"

namespace audit::host {

// The text to print when `signal` (a Recorder event name) has just been
// recorded in `record`; "" for signals that print nothing (the status texts:
// they are progress, see status_text).
std::string text_for_event(const AuditRecord& record, const std::string& signal);

// "[Fetching url]\n" for a status event, "" for any other.
std::string status_text(const std::string& signal);

// "Status: 404\n": the line before the sections.
std::string status_line(int64_t status_code);

// Why a page that got a reply was not audited: "the reply is TYPE, not an
// HTML page", the parse's refusal naming its limit ("the parse refused the
// page: ...") or "the page holds no HTML to audit"; "out of memory" when an
// allocation failed; "" otherwise.
std::string not_audited_reason(const FetchOutcome& fetch);

// The audit's outcome: the record's, "failed" when an allocation failed
// (the record may then look complete).
std::string page_outcome(const AuditRecord& record, const FetchOutcome& fetch);

// {"url", "outcome", "status_code", "error", "redirect_to", "statuses",
// "sections", "response_headers", "hints", "details"}: sections and hints not
// emitted are empty; status_code, error and redirect_to null when there is
// none ("error": why the fetch got no reply, or not_audited_reason);
// "outcome" is page_outcome. `url`
// is shown with its password masked.
nlohmann::ordered_json record_to_json(const std::string& url, const AuditRecord& record,
                                      const FetchOutcome& fetch);

// The reply's headers, a name sent more than once with the list of its values.
nlohmann::ordered_json headers_to_json(const HeaderMap& headers);

}  // namespace audit::host
