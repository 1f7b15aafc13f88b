// The PDF module's entry: the renderer behind the table of pdf_module.h.
// Exceptions stop here and cross as text.
#include "host/pdf/pdf_module.h"

#include <QGuiApplication>
#include <string>

#include "common/export.h"
#include "common/guard.h"
#include "host/pdf/report_pdf.h"

namespace audit::pdf {
namespace {

QCoreApplication* make_application() {
  // Qt keeps a reference to argc and argv for the application's life.
  static int argc = 1;
  static char name[] = "siteaudit";
  static char* argv[] = {name, nullptr};
  use_offscreen_platform();
  return new QGuiApplication(argc, argv);
}

bool render(const char* html, size_t html_size, const char* title, size_t title_size,
            const std::stop_token* stop, PdfSink sink, PdfSink note, void* context) {
  std::string out;
  bool done = false;
  try {
    const std::string name(title, title_size);
    RenderedPdf rendered =
        render_pdf(std::string(html, html_size), name, stop != nullptr ? *stop : std::stop_token());
    const std::string line = unshown_note(name, rendered.unshown);
    if (!line.empty()) note(context, line.data(), line.size());
    out = std::move(rendered.pdf);
    done = true;
  } catch (...) {
    out = current_error_text();
  }
  sink(context, out.data(), out.size());
  return done;
}

constexpr PdfModuleTable kTable = {make_application, render, remove_runtime_folder};

}  // namespace
}  // namespace audit::pdf

extern "C" AUDIT_EXPORT const char* siteaudit_pdf_build() { return PDF_MODULE_BUILD; }

extern "C" AUDIT_EXPORT const audit::pdf::PdfModuleTable* siteaudit_pdf_module() {
  return &audit::pdf::kTable;
}
