/*
 * Turns a finished audit into report text. report_input gathers the six section results, the hint
 * lists and every detail list into one ReportInput. assemble_report then drives a Report through
 * all six hint blocks and the six sections in a fixed order, checking `stop` between steps.
 * header_lines turns a reply's headers into the lines shown under "Response headers".
 */
#include "pageProbe/report_assembly.h"

#include "common/stop.h"
#include "report/report.h"

namespace audit {

// The six result dictionaries and the hints are copied here. The twelve detail lists are copied by
// copy_detail_lists, and the header lines are moved in, so the caller's list is consumed.
ReportInput report_input(const AuditState& s, const HintLists& hints, TextList response_headers) {
  ReportInput in;
  in.items_basicseo = s.items_basicseo;
  in.items_analyse = s.items_analyse;
  in.items_links = s.items_links;
  in.items_stats = s.items_stats;
  in.items_usability = s.items_usability;
  in.items_tech = s.items_tech;
  in.hints = hints;
  copy_detail_lists(s, in);
  in.response_headers = std::move(response_headers);
  return in;
}

// Each detail list is passed with its heading text. These labels, trailing blanks included, must
// stay in step with report_headings_in_order in the fixture, which looks for them verbatim.
std::string assemble_report(const ReportInput& in, std::stop_token stop) {
  Report rep(stop);
  rep.generate_basicseo_hints_report(in.hints.basicseo);
  rep.generate_analyse_hints_report(in.hints.analyse);
  rep.generate_links_hints_report(in.hints.links);
  rep.generate_stats_hints_report(in.hints.stats);
  rep.generate_usability_hints_report(in.hints.usability);
  rep.generate_tech_hints_report(in.hints.tech);
  // A stop requested while the hint blocks were built is caught here, before any section is
  // written.
  throw_if_stopped(stop);
  rep.generate_basicseo_report(in.items_basicseo);
  rep.generate_analyse_report(in.items_analyse, {{"Bolds \"b\"", in.bolds.b_list},
                                                 {"Bolds \"strong\"", in.bolds.strong_list},
                                                 {"Main keywords", in.main_keywords},
                                                 {"Headers list", in.headers_list},
                                                 {"Images without alt", in.images.images_no_alt},
                                                 {"Images with alt", in.images.images_alt}});
  throw_if_stopped(stop);
  rep.generate_links_report(in.items_links, {{"Duplicated Links", in.links_dupes},
                                             {"Not friendly Links", in.unfriendly_urls},
                                             {"Nofollow Links", in.nofollow_links},
                                             {"External Links", in.external_links},
                                             {"Internal Links", in.internal_links}});
  throw_if_stopped(stop);
  rep.generate_stats_report(in.items_stats);
  rep.generate_usability_report(in.items_usability, {{"Found documents ", in.all_docs},
                                                     {"All images", in.all_images},
                                                     {"Found multimedia ", in.all_multimedia}});
  rep.generate_tech_report(in.items_tech, {{"Response headers", in.response_headers}});
  throw_if_stopped(stop);
  return rep.complete_report();
}

// Each value makes its own line, so a field sent twice gives two lines: two Set-Cookie values give
// two "Set-Cookie: ..." entries. A field with no values gives none.
TextList header_lines(const HeaderMap& headers) {
  TextList lines;
  for (const auto& field : headers.fields()) {
    for (const std::string& value : field.values) lines.push_back(field.name + ": " + value);
  }
  return lines;
}

}  // namespace audit
