/*
 * Tests that PdfModule::load refuses bad files with a PdfError naming both the file and the
 * reason, and that the built module loads and hands a renderer failure back as a PdfError.
 * load_error turns one load into text: the error's message, or "loaded" on success, which holds
 * neither file nor reason, so a file that wrongly loads fails both checks.
 */
#include "host/pdf/pdf_loader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/support/temp_folder.h"

namespace audit::pdf {
namespace {

std::string load_error(const std::string& file) {
  try {
    PdfModule::load(file);
  } catch (const PdfError& e) {
    return e.what();
  }
  return "loaded";
}

TEST(PdfLoaderTest, AFileThatIsNoModuleIsRefusedNamingFileAndReason) {
  const testing::TempFolder dir("pdf_loader");
  const std::string stem = dir / "module";
  const std::string text_file = stem + "_text.so";
  std::ofstream(text_file) << std::string(256, '#');  // longer than an ELF header
  struct {
    const char* name;
    std::string file;
    const char* reason;
  } cases[] = {
      {"no file there", stem + "_none.so", "No such file"},
      {"not a shared object", text_file, "invalid ELF header"},
      {"a library without the entry", NO_PDF_MODULE, "undefined symbol: siteaudit_pdf_module"},
      {"a module of another build", OTHER_BUILD_MODULE, "a module of another build of siteaudit"},
  };
  for (const auto& c : cases) {
    const std::string error = load_error(c.file);
    // The build mismatch text is PdfError's own; the other three reasons come from the dynamic
    // loader's message.
    EXPECT_NE(error.find(c.file), std::string::npos) << c.name << ": " << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
  }
}

TEST(PdfLoaderTest, TheBuiltModuleLoadsAndItsErrorsComeBackAsPdfError) {
  const PdfModule module = PdfModule::load(PDF_MODULE_BUILT);
  // Without a QGuiApplication the renderer refuses; its reason crosses the
  // module's boundary as text.
  try {
    // The default stop token is never requested, so the failure arrives as PdfError rather than
    // StopError.
    module.render_pdf("<p>text</p>", "title");
    ADD_FAILURE() << "rendered without an application";
  } catch (const PdfError& e) {
    EXPECT_STREQ(e.what(), "no QGuiApplication for the PDF layout");
  }
}

}  // namespace
}  // namespace audit::pdf
