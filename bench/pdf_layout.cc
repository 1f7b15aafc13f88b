// The PDF layout of one report as `batch --pdf` makes it (report head, the
// report's own markup, the PDF module's renderer), on reports with one long
// detail list: the time at 10,000, 20,000 and 100,000 items (a list sets at
// most 5,000 of them, so the time stays flat past that). Without arguments,
// also one value of a 2 MB word, one of 100,000 lines, a headers list of six
// levels of 2,000 numbered Arabic headings (a paragraph a line), and the
// longest a report's PDF takes: 40 lists of 5,000 long items, past the
// report's budget.
// Usage: pdf_layout [ITEMS...]   (default: 10000 20000 100000)
#include <QGuiApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/kit/report_head.h"
#include "host/pdf/report_pdf.h"
#include "report/fragments.h"

namespace {

using audit::fragment::DetailList;

// A report with one section and `lists` detail lists of `items` links.
std::string list_report(size_t items, size_t lists = 1) {
  std::string report =
      audit::host::report_head("http://site.test/", 0) + audit::fragment::header("1.0", "bench") +
      audit::fragment::section("Links", {{"Links count", audit::Value(int64_t(items * lists))}});
  for (size_t list = 0; list < lists; ++list) {
    std::vector<std::string> links;
    links.reserve(items);
    for (size_t i = 0; i < items; ++i) {
      links.push_back("http://site.test/section/page-" + std::to_string(i) + ".html");
    }
    report += audit::fragment::list_block("Internal Links", DetailList(std::move(links)));
  }
  return report + std::string(audit::fragment::kFooter);
}

// A report whose one value is `text`.
std::string value_report(const std::string& text) {
  return audit::host::report_head("http://site.test/", 0) +
         audit::fragment::header("1.0", "bench") +
         audit::fragment::section("Basic SEO", {{"Meta title", audit::Value(text)}}) +
         std::string(audit::fragment::kFooter);
}

// A report whose headers list holds six levels of `lines` headings each, a
// line a heading: "1. <Arabic>", "1.1. <Arabic> info", ...
std::string headers_report(size_t lines) {
  const std::string arabic = "\xd8\xb9\xd8\xb1\xd8\xa8\xd9\x8a";  // "Arabic"
  std::vector<std::string> levels;
  for (size_t level = 1; level <= 6; ++level) {
    std::string item = "H" + std::to_string(level) + ":";
    for (size_t i = 0; i < lines; ++i) {
      item += "\n" + std::to_string(i) + "." + std::to_string(level) + ". " + arabic +
              (i % 2 == 0 ? " info" : "");
    }
    levels.push_back(std::move(item));
  }
  return audit::host::report_head("http://site.test/", 0) +
         audit::fragment::header("1.0", "bench") +
         audit::fragment::list_block("Headers list", DetailList(std::move(levels))) +
         std::string(audit::fragment::kFooter);
}

double seconds_to_render(const std::string& html) {
  const auto start = std::chrono::steady_clock::now();
  const std::string pdf = audit::pdf::render_pdf(html, "bench").pdf;
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  if (pdf.empty()) std::abort();
  return took.count();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<size_t> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::strtoul(argv[i], nullptr, 10));
  const bool all = sizes.empty();
  if (all) sizes = {10000, 20000, 100000};
  int qt_argc = 1;
  audit::pdf::use_offscreen_platform();
  QGuiApplication app(qt_argc, argv);
  for (size_t items : sizes) {
    const double s = seconds_to_render(list_report(items));
    std::printf("list of %zu items: %.2f s, %.2f s per 10,000 items\n", items, s,
                s * 10000 / static_cast<double>(items));
    std::fflush(stdout);
  }
  if (!all) return 0;
  std::printf("one 2 MB word: %.2f s\n",
              seconds_to_render(value_report(std::string(2 << 20, 'w'))));
  std::string lines;
  for (int i = 0; i < 100000; ++i) lines += "line " + std::to_string(i) + "\n";
  std::printf("one value of 100,000 lines: %.2f s\n", seconds_to_render(value_report(lines)));
  std::printf("headers list of 6 x 2,000 Arabic lines: %.2f s\n",
              seconds_to_render(headers_report(2000)));
  std::printf("40 lists of 5,000 items: %.2f s\n", seconds_to_render(list_report(5000, 40)));
  return 0;
}
