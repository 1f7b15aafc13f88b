// Report: collects the HTML pieces of one audit report and joins them.
// One object per report, used by one thread; objects share nothing. Nothing
// is caught or logged here: every error reaches the caller.
#pragma once

#include <stop_token>
#include <string>
#include <vector>

#include "common/export.h"
#include "common/value.h"
#include "report/fragments.h"

namespace audit {

using fragment::DetailList;
using fragment::DetailLists;

// Class for generating PDF report (and future .csv,.html, etc.)
//
// Each operation replaces its own attribute as a whole and returns a copy.
// Values and list elements are escaped; hints and list titles are not, so
// they must be the system's own texts, never page text.
class AUDIT_EXPORT Report {
 public:
  // Reads the settings VERSION, then CREDITS; config::ConfigError when
  // either is missing or not a text (CREDITS is not read if VERSION fails).
  Report();
  // The same; a detail list being rendered ends with StopError once `stop`
  // is requested (a page's list may hold hundreds of thousands of links).
  explicit Report(std::stop_token stop);

  // Adds hints to pdf report
  std::string generate_hints_report(const std::vector<std::string>& items);
  // Adds hints to pdf report
  std::string generate_basicseo_hints_report(const std::vector<std::string>& items);
  // Adds hints to pdf report
  std::string generate_analyse_hints_report(const std::vector<std::string>& items);
  // Adds hints to pdf report
  std::string generate_links_hints_report(const std::vector<std::string>& items);
  // Adds hints to pdf report
  std::string generate_stats_hints_report(const std::vector<std::string>& items);
  // Adds hints to pdf report
  std::string generate_usability_hints_report(const std::vector<std::string>& items);
  // Adds hints to pdf report
  std::string generate_tech_hints_report(const std::vector<std::string>& items);

  // The section text, its detail-list blocks appended in the order given.
  std::string generate_basicseo_report(const ResultDict& items);
  std::string generate_analyse_report(const ResultDict& items, const DetailLists& additional_lists);
  std::string generate_links_report(const ResultDict& items, const DetailLists& additional_lists);
  std::string generate_stats_report(const ResultDict& items);
  std::string generate_usability_report(const ResultDict& items,
                                        const DetailLists& additional_lists);
  std::string generate_tech_report(const ResultDict& items, const DetailLists& additional_lists);

  // One list block; stores nothing.
  std::string add_list(const std::string& title, const DetailList& items) const;

  // Sumarizes the report into one output variable
  std::string complete_report();

  std::string report_header;
  std::string report_footer;
  std::string report_hints;
  std::string report_basicseo_hints;
  std::string report_analyse_hints;
  std::string report_links_hints;
  std::string report_stats_hints;
  std::string report_usability_hints;
  std::string report_tech_hints;
  std::string report_basicseo;
  std::string report_analyse;
  std::string report_links;
  std::string report_stats;
  std::string report_usability;
  std::string report_tech;
  std::string report_complete;

 private:
  std::stop_token stop_;
  std::string render_section(std::string& attribute, const char* title, const ResultDict& items,
                             const DetailLists& additional_lists);
};

}  // namespace audit

// Module entry: safe to call more than once; reads no setting.
extern "C" AUDIT_EXPORT void initreport();
