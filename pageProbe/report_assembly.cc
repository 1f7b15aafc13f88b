#include "pageProbe/report_assembly.h"

#include "report/report.h"

namespace audit {

std::string assemble_report(const AuditState& s, const HintLists& hints,
                            const std::vector<std::string>& response_headers_list) {
  Report rep;
  rep.generate_basicseo_hints_report(hints.basicseo);
  rep.generate_analyse_hints_report(hints.analyse);
  rep.generate_links_hints_report(hints.links);
  rep.generate_stats_hints_report(hints.stats);
  rep.generate_usability_hints_report(hints.usability);
  rep.generate_tech_hints_report(hints.tech);
  rep.generate_basicseo_report(s.items_basicseo);
  rep.generate_analyse_report(s.items_analyse, {{"Bolds \"b\"", s.bolds.b_list},
                                                {"Bolds \"strong\"", s.bolds.strong_list},
                                                {"Main keywords", s.main_keywords},
                                                {"Headers list", s.headers_list},
                                                {"Images without alt", s.images.images_no_alt},
                                                {"Images with alt", s.images.images_alt}});
  rep.generate_links_report(s.items_links, {{"Duplicated Links", s.links_dupes},
                                            {"Not friendly Links", s.unfriendly_urls},
                                            {"Nofollow Links", s.nofollow_links},
                                            {"External Links", s.external_links},
                                            {"Internal Links", s.internal_links}});
  rep.generate_stats_report(s.items_stats);
  rep.generate_usability_report(s.items_usability, {{"Found documents ", s.all_docs},
                                                    {"All images", s.all_images},
                                                    {"Found multimedia ", s.all_multimedia}});
  rep.generate_tech_report(s.items_tech, {{"Response headers", response_headers_list}});
  return rep.complete_report();
}

std::vector<std::string> response_header_lines(const HeaderMap& headers) {
  std::vector<std::string> lines;
  lines.reserve(headers.size());
  for (const auto& [name, value] : headers) lines.push_back(name + ": " + value);
  return lines;
}

}  // namespace audit
