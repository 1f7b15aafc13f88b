#include "host/kit/list_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "host/kit/messages.h"

namespace audit::host {
namespace {

using Lines = std::vector<std::string>;

TEST(ListFileTest, SkipsBlankAndCommentLines) {
  const std::string text = "http://a/\n\n  \t\n# note\nb.test  \r\n  #x\nlast";
  EXPECT_EQ(list_lines(text, false), (Lines{"http://a/", "b.test  ", "last"}));
  EXPECT_EQ(list_lines(text, true), (Lines{"http://a/", "b.test", "last"}));
  // A proxy with a blank after it is the proxy.
  EXPECT_EQ(list_lines(" http://u:p@proxy.test:3128 \n", true),
            (Lines{"http://u:p@proxy.test:3128"}));
  EXPECT_TRUE(list_lines("", true).empty());
  EXPECT_TRUE(list_lines("\r\n\n", false).empty());
}

TEST(ListFileTest, AFileThatCannotBeReadEndsTheCommand) {
  const std::string dir = ::testing::TempDir();
  const std::string path = dir + "list_file_" + std::to_string(getpid());
  std::ofstream(path) << "a\n# b\nc\n";
  EXPECT_EQ(read_list_file(path, true, kExitUsage, "the address file"), (Lines{"a", "c"}));
  std::remove(path.c_str());
  struct {
    const char* name;
    std::string path;
    const char* reason;
  } cases[] = {
      {"missing", path, "No such file or directory"},
      {"a folder", dir, "it is a folder"},
  };
  for (const auto& c : cases) {
    try {
      read_list_file(c.path, true, kExitSettings, "the proxies file");
      ADD_FAILURE() << c.name;
    } catch (const CommandError& e) {
      EXPECT_EQ(e.status(), kExitSettings) << c.name;
      EXPECT_EQ(std::string(e.what()), "cannot read the proxies file " + c.path + ": " + c.reason)
          << c.name;
    }
  }
}

}  // namespace
}  // namespace audit::host
