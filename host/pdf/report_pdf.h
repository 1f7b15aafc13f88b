// The PDF form of a report, inside the PDF module (pdf_module.h): the
// report's HTML laid out by Qt's text engine and printed to PDF in memory.
// Nothing the page names is loaded (no image, style sheet or any other
// resource, from the network or from a file), so a report renders the same
// offline and reads no local file.
// Thread rule: needs a QGuiApplication (the offscreen platform serves) and
// runs on the thread that made it.
#pragma once

#include <stop_token>
#include <string>
#include <vector>

#include "host/pdf/pdf_module.h"

namespace audit::pdf {

// Asks Qt for the offscreen platform: no display is needed or touched.
// Without XDG_RUNTIME_DIR, Qt gets a private runtime folder that is removed
// when the process ends. Call before the QGuiApplication exists.
void use_offscreen_platform();

// Removes that private runtime folder, and what Qt put in it, now: for an
// end of the process that runs no destructors. Async-signal-safe, at any
// moment of the process, before the folder is made or after it is gone;
// nothing when there is none.
void remove_runtime_folder();

struct RenderedPdf {
  std::string pdf;
  // Characters of the report that no installed font shows, each once.
  std::vector<char32_t> unshown;
};

// The PDF document (A4, DejaVu Sans, and the fonts Qt falls back on for
// what it lacks, such as a CJK font) of `html`, a UTF-8 text. Throws
// PdfError without a QGuiApplication or when Qt cannot print, and StopError
// once `stop` is requested: checked between the steps, every
// kLayoutStretch blocks of the layout and before each page.
RenderedPdf render_pdf(const std::string& html, const std::string& title,
                       const std::stop_token& stop = {});

inline constexpr int kLayoutStretch = 64;

// The one line that tells the user about `unshown` in the PDF named
// `title` (the first few code points, "U+13000", and how many more); ""
// when there are none.
std::string unshown_note(const std::string& title, const std::vector<char32_t>& unshown);

}  // namespace audit::pdf
