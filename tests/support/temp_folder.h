// A folder of a test's own in the temporary folder (TMPDIR, or TEST_TMPDIR
// when set; /tmp when neither is), removed with everything in it when the
// object goes, whether the test passed or failed. Header-only.
//
//   const testing::TempFolder dir("report_pdf");
//   std::ofstream(dir / "doc.pdf") << pdf;
#ifndef AUDIT_TESTS_SUPPORT_TEMP_FOLDER_H_
#define AUDIT_TESTS_SUPPORT_TEMP_FOLDER_H_

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace audit::testing {

class TempFolder {
 public:
  // `stem` begins the folder's name; the rest makes it unique, as the tests
  // of one binary run side by side in processes of their own.
  explicit TempFolder(std::string_view stem) {
    std::string name = ::testing::TempDir() + std::string(stem) + "-XXXXXX";
    if (::mkdtemp(name.data()) == nullptr) {
      throw std::runtime_error("cannot make a folder " + name + ": " + std::strerror(errno));
    }
    path_ = name;
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  // The path of `name` in the folder.
  std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

}  // namespace audit::testing

#endif  // AUDIT_TESTS_SUPPORT_TEMP_FOLDER_H_
