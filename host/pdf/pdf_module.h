// The contract between siteaudit and its PDF module (siteaudit-pdf.so).
// siteaudit links no QtGui: `batch --pdf` loads the module and asks its one
// unmangled entry, kPdfModuleEntry, for this table. Both sides come from
// the same build: the loader first compares the module's build identity
// (kPdfModuleBuildEntry) with its own, so a module of another build is an
// error instead of a crash. Thread rule: call on the main thread only.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <stop_token>

class QCoreApplication;

namespace audit::pdf {

class PdfError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Takes bytes from the module: a PDF document, or why there is none.
using PdfSink = void (*)(void* context, const char* bytes, size_t size);

struct PdfModuleTable {
  // A QGuiApplication on Qt's offscreen platform (no display needed or
  // touched); the caller owns it. Before any other application object.
  QCoreApplication* (*make_application)();
  // Gives `sink` the PDF of the UTF-8 `html` and returns true; on failure
  // gives it the reason (a PdfError's text) and returns false. Before that,
  // `note` gets at most one line about the PDF for the user (characters no
  // installed font shows). Once `stop` (when given) is requested the layout
  // ends within a stretch of the document or a page: false, "stopped".
  bool (*render_pdf)(const char* html, size_t html_size, const char* title, size_t title_size,
                     const std::stop_token* stop, PdfSink sink, PdfSink note, void* context);
  // Removes what the module made for the process (a private runtime folder
  // for Qt) now, for an end that runs no destructors; the module removes it
  // itself at any other end. Async-signal-safe, at any moment of the
  // process.
  void (*remove_at_forced_end)();
};

inline constexpr char kPdfModuleEntry[] = "siteaudit_pdf_module";
// `const char* siteaudit_pdf_build()`: the identity of the module's build,
// drawn once per build tree (PDF_MODULE_BUILD, host/pdf/CMakeLists.txt).
// A function of its own, so that it is read before the table, whose layout
// may differ in another build.
inline constexpr char kPdfModuleBuildEntry[] = "siteaudit_pdf_build";

}  // namespace audit::pdf
