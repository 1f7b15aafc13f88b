// The PDF form of a report, inside the PDF module (pdf_module.h): the
// report's HTML laid out by Qt's text engine and printed to PDF in memory.
// Nothing the page names is loaded (no image, style sheet or any other
// resource, from the network or from a file), so a report renders the same
// offline and reads no local file.
// Thread rule: needs a QGuiApplication (the offscreen platform serves) and
// runs on the thread that made it.
#pragma once

#include <string>

#include "host/pdf/pdf_module.h"

namespace audit::pdf {

// Asks Qt for the offscreen platform: no display is needed or touched.
// Call before the QGuiApplication exists.
void use_offscreen_platform();

// The PDF document (A4, the DejaVu fonts) of `html`, a UTF-8 text. Throws
// PdfError without a QGuiApplication or when Qt cannot print.
std::string render_pdf(const std::string& html, const std::string& title);

}  // namespace audit::pdf
