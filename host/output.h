// siteaudit's two output forms of one recorded audit: live text lines per
// signal (control characters escaped) and the one JSON object of --json.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "pageProbe/recorder.h"

namespace audit::host {

// The text to print when `signal` (a Recorder event name) has just been
// recorded in `record`; "" for signals that print nothing.
std::string text_for_event(const AuditRecord& record, const std::string& signal);

// {"url", "outcome", "statuses", "sections", "response_headers", "hints",
// "details"}; sections and hints not emitted are empty.
nlohmann::ordered_json record_to_json(const std::string& url, const AuditRecord& record);

}  // namespace audit::host
