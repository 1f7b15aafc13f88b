// The HTML report of one audited page, assembled from a plain input that a
// host fills from the worker's signals and the batch worker from its own
// audit state: the six hint blocks, the six sections and their detail lists.
// Pure functions; thread-safe.
#pragma once

#include <stop_token>
#include <string>
#include <vector>

#include "common/export.h"
#include "common/value.h"
#include "pageProbe/audit_state.h"
#include "request/reply.h"
#include "scraper/records.h"

namespace audit {

// Everything one report shows, as the audit produced it.
struct ReportInput {
  ResultDict items_basicseo, items_analyse, items_links, items_stats, items_usability, items_tech;
  HintLists hints;
  TextList main_keywords;  // "word:count", most frequent first
  Bolds bolds;
  TextList headers_list;
  Images images;  // the report lists the sources only
  TextList external_links, internal_links, nofollow_links, unfriendly_urls, links_dupes;
  TextList all_images, all_multimedia, all_docs;
  TextList response_headers;  // "Name: value" in the order received (header_lines)
};

// Copies the detail lists into `in` from any source with the audit's member
// names (the audit state; a host's record of the worker's signals).
template <typename Source>
void copy_detail_lists(const Source& s, ReportInput& in) {
  in.main_keywords = s.main_keywords;
  in.bolds = s.bolds;
  in.headers_list = s.headers_list;
  in.images = s.images;
  in.external_links = s.external_links;
  in.internal_links = s.internal_links;
  in.nofollow_links = s.nofollow_links;
  in.unfriendly_urls = s.unfriendly_urls;
  in.links_dupes = s.links_dupes;
  in.all_images = s.all_images;
  in.all_multimedia = s.all_multimedia;
  in.all_docs = s.all_docs;
}

// The input of a finished audit kept on its state; `response_headers` fills
// the Tech section's "Response headers" list.
AUDIT_EXPORT ReportInput report_input(const AuditState& state, const HintLists& hints,
                                      TextList response_headers);

// The report text. Throws what Report throws (VERSION or CREDITS missing),
// and StopError once `stop` is requested (checked between the sections and
// within their detail lists).
AUDIT_EXPORT std::string assemble_report(const ReportInput& input, std::stop_token stop = {});

// The reply's headers as "Name: value" texts, one per value sent, in the
// order received.
AUDIT_EXPORT TextList header_lines(const HeaderMap& headers);

}  // namespace audit
