#include "report/report.h"

#include <utility>

#include "config/config.h"

namespace audit {
namespace {

// Two statements, so VERSION is read (and can fail) before CREDITS; the
// arguments of a single call would be evaluated in no fixed order.
std::string configured_header() {
  const std::string version = config::text("VERSION");
  const std::string credits = config::text("CREDITS");
  return fragment::header(version, credits);
}

}  // namespace

Report::Report() : Report(std::stop_token()) {}

Report::Report(std::stop_token stop)
    : report_header(configured_header()),
      report_footer(fragment::kFooter),
      stop_(std::move(stop)) {}

std::string Report::generate_hints_report(const std::vector<std::string>& items) {
  return report_hints = fragment::hints_block(items);
}

std::string Report::generate_basicseo_hints_report(const std::vector<std::string>& items) {
  return report_basicseo_hints = fragment::hints_block(items);
}

std::string Report::generate_analyse_hints_report(const std::vector<std::string>& items) {
  return report_analyse_hints = fragment::hints_block(items);
}

std::string Report::generate_links_hints_report(const std::vector<std::string>& items) {
  return report_links_hints = fragment::hints_block(items);
}

std::string Report::generate_stats_hints_report(const std::vector<std::string>& items) {
  return report_stats_hints = fragment::hints_block(items);
}

std::string Report::generate_usability_hints_report(const std::vector<std::string>& items) {
  return report_usability_hints = fragment::hints_block(items);
}

std::string Report::generate_tech_hints_report(const std::vector<std::string>& items) {
  return report_tech_hints = fragment::hints_block(items);
}

std::string Report::generate_basicseo_report(const ResultDict& items) {
  return render_section(report_basicseo, "Basic SEO", items, {});
}

std::string Report::generate_analyse_report(const ResultDict& items,
                                            const DetailLists& additional_lists) {
  return render_section(report_analyse, "Analyse", items, additional_lists);
}

std::string Report::generate_links_report(const ResultDict& items,
                                          const DetailLists& additional_lists) {
  return render_section(report_links, "Links", items, additional_lists);
}

std::string Report::generate_stats_report(const ResultDict& items) {
  return render_section(report_stats, "Stats", items, {});
}

std::string Report::generate_usability_report(const ResultDict& items,
                                              const DetailLists& additional_lists) {
  return render_section(report_usability, "Usability", items, additional_lists);
}

std::string Report::generate_tech_report(const ResultDict& items,
                                         const DetailLists& additional_lists) {
  return render_section(report_tech, "Tech", items, additional_lists);
}

std::string Report::add_list(const std::string& title, const DetailList& items) const {
  return fragment::list_block(title, items, stop_);
}

// The section is stored before its blocks are appended one by one, so a
// failure while rendering a block leaves the section and the blocks before it.
std::string Report::render_section(std::string& attribute, const char* title,
                                   const ResultDict& items, const DetailLists& additional_lists) {
  attribute = fragment::section(title, items);
  for (const auto& [list_title, list] : additional_lists) attribute += add_list(list_title, list);
  return attribute;
}

std::string Report::complete_report() {
  std::string joined;
  for (const std::string* part :
       {&report_header, &report_basicseo, &report_basicseo_hints, &report_analyse,
        &report_analyse_hints, &report_links, &report_links_hints, &report_stats,
        &report_stats_hints, &report_usability, &report_usability_hints, &report_tech,
        &report_tech_hints, &report_footer}) {
    joined += *part;
  }
  return report_complete = std::move(joined);
}

}  // namespace audit

// The dynamic loader binds the settings module with this library, so a
// missing module already fails the load; there is nothing else to set up.
extern "C" void initreport() {}
