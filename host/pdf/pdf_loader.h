// The program's side of the PDF module: finds siteaudit-pdf.so beside the
// running program and loads it only when a PDF is asked for, so no other
// run maps QtGui and the libraries under it. Thread rule: main thread only.
#pragma once

#include <QCoreApplication>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "common/export.h"
#include "host/pdf/pdf_module.h"

namespace audit::pdf {

class AUDIT_EXPORT PdfModule {
 public:
  // The module's file in the folder of the running program (/proc/self/exe),
  // never one found through the current folder or the environment. Throws
  // PdfError when the program cannot see its own file.
  static std::string beside_program();

  // Loads the module at `file` for the rest of the process. Throws PdfError
  // naming the file and why: missing, no library, no entry, another build.
  static PdfModule load(const std::string& file);

  // The application a PDF run needs (see PdfModuleTable::make_application).
  std::unique_ptr<QCoreApplication> make_application() const;

  // The PDF (A4, DejaVu Sans and the fonts Qt falls back on) of `html`, a
  // UTF-8 text. Throws PdfError with the module's reason: no
  // QGuiApplication, Qt could not print; StopError once `stop` is requested
  // (the layout sees it within a stretch of the document or a page). A note
  // of the module about the PDF (characters no installed font shows) goes to
  // the log at info level and to the handler of on_note, once per PDF.
  std::string render_pdf(const std::string& html, const std::string& title,
                         std::stop_token stop = {}) const;

  // What removes the module's own files (see PdfModuleTable) at an end that
  // runs no destructors; async-signal-safe.
  using ForcedEndHook = void (*)();
  ForcedEndHook at_forced_end() const { return table_->remove_at_forced_end; }

  // Where the notes go for the user (the host's standard error).
  void on_note(std::function<void(const std::string& line)> handler) {
    on_note_ = std::move(handler);
  }

 private:
  explicit PdfModule(const PdfModuleTable* table) : table_(table) {}
  const PdfModuleTable* table_;
  std::function<void(const std::string&)> on_note_;
};

}  // namespace audit::pdf
