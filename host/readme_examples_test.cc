// Runs the README's examples as a reader would and compares what they print
// with what the README shows, so an example cannot go stale.
//
// An example sits between "<!-- example NAME" and "<!-- end of example -->"
// in the README: its indented blocks are, in order, the commands, what they
// print on standard output and (when shown) what they print on standard
// error. The commands run in bash as written but for these changes: the
// line that starts Python's server is left out (the test's loopback server
// serves the folder that line would have served, as that server does), the
// example's port becomes the test server's, "/tmp/" the test's own folder
// and "build-audit/host/siteaudit" the program under test, wherever the
// build and the folder are. The shown output goes through the same changes,
// and a time in seconds ("0.01 s") matches any.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/text.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_server.h"

namespace audit::host {
namespace {

using testing::ReceivedRequest;
using testing::ScriptedReply;
using testing::TestServer;
using Lines = std::vector<std::string>;
using Changes = std::vector<std::pair<std::string, std::string>>;  // piece, what it becomes
namespace fs = std::filesystem;

struct Example {
  Lines commands;            // as the shell reads them, continuation lines included
  Lines out;                 // what the README shows on standard output
  std::optional<Lines> err;  // on standard error, when the README shows it
};

// The example NAME of `readme`; none when the README has no such example.
std::optional<Example> find_example(const std::string& readme, const std::string& name) {
  const size_t start = readme.find("<!-- example " + name + ":");
  if (start == std::string::npos) return std::nullopt;
  const size_t end = readme.find("<!-- end of example -->", start);
  if (end == std::string::npos) return std::nullopt;
  std::vector<Lines> blocks;
  bool in_block = false;
  std::istringstream text(readme.substr(start, end - start));
  for (std::string line; std::getline(text, line);) {
    const bool indented = starts_with(line, "    ");
    if (indented && !in_block) blocks.emplace_back();
    if (indented) blocks.back().push_back(line.substr(4));
    in_block = indented;
  }
  if (blocks.size() < 2 || blocks.size() > 3) return std::nullopt;
  Example example{blocks[0], blocks[1], std::nullopt};
  if (blocks.size() == 3) example.err = blocks[2];
  return example;
}

// The port of the line that starts Python's server: its first argument that
// is a number.
std::optional<std::string> server_port(const std::string& line) {
  std::istringstream words(line);
  for (std::string word; words >> word;) {
    if (!word.empty() && word.find_first_not_of("0123456789") == std::string::npos) return word;
  }
  return std::nullopt;
}

// `text` with each piece of `changes` replaced, in one pass: what a change
// puts in (the program's path, the test's folder) is not looked at again,
// whatever it holds. A piece that begins or ends in a letter or digit (a
// port) is replaced only where the text does not go on with one there.
std::string adapted(std::string_view text, const Changes& changes) {
  auto word_char = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    const auto change = std::find_if(changes.begin(), changes.end(), [&](const auto& c) {
      const std::string& piece = c.first;
      const size_t end = i + piece.size();
      return !piece.empty() && text.substr(i).starts_with(piece) &&
             !(word_char(piece.front()) && i > 0 && word_char(text[i - 1])) &&
             !(word_char(piece.back()) && end < text.size() && word_char(text[end]));
    });
    if (change == changes.end()) {
      out += text[i++];
    } else {
      out += change->second;
      i += change->first.size();
    }
  }
  return out;
}

std::string masked_times(const std::string& line) {
  static const std::regex seconds(R"(\b[0-9]+\.[0-9]+ s\b)");
  return std::regex_replace(line, seconds, "(seconds) s");
}

// The lines of `text` as a terminal shows them: CSV ends its lines in CR LF.
Lines shown_lines(const std::string& text) {
  Lines lines = testing::lines_of(text);
  for (std::string& line : lines) {
    if (ends_with(line, "\r")) line.pop_back();
    line = masked_times(line);
  }
  return lines;
}

// What Python 3.11's http.server sends for a file that is not there, byte
// for byte: the README's figures for a missing page are this page's.
constexpr char kMissingFilePage[] =
    "<!DOCTYPE HTML>\n"
    "<html lang=\"en\">\n"
    "    <head>\n"
    "        <meta charset=\"utf-8\">\n"
    "        <title>Error response</title>\n"
    "    </head>\n"
    "    <body>\n"
    "        <h1>Error response</h1>\n"
    "        <p>Error code: 404</p>\n"
    "        <p>Message: File not found.</p>\n"
    "        <p>Error code explanation: 404 - Nothing matches the given URI.</p>\n"
    "    </body>\n"
    "</html>\n";

// A file of the folder `root` as Python's server sends it: a path that ends
// in "/" names its index.html, the query is no part of the file's name, and
// the type follows the ending.
ScriptedReply served_file(const std::string& root, const ReceivedRequest& request) {
  std::string path = request.path();
  path = path.substr(0, path.find_first_of("?#"));
  if (ends_with(path, "/")) path += "index.html";
  const fs::path file = root + path;
  std::error_code error;
  if (!root.empty() && fs::is_regular_file(file, error)) {
    const bool html = ends_with(path, ".html") || ends_with(path, ".htm");
    return {200,
            "",
            {{"Content-type", html ? "text/html" : "application/octet-stream"}},
            testing::slurp(file.string())};
  }
  return {404,
          "File not found",
          {{"Connection", "close"}, {"Content-Type", "text/html;charset=utf-8"}},
          kMissingFilePage};
}

// The program and the test's folder may sit anywhere: under /tmp, in a path
// with blanks, or one that holds the example's port.
TEST(ReadmeCommandsTest, AChangeLeavesWhatAnotherPutInAlone) {
  const Changes changes = {{"8000", "41234"},
                           {"build-audit/host/siteaudit", "/tmp/clone 8000/build/host/siteaudit"},
                           {"/tmp/", "/tmp/run 8000/batch/"}};
  struct {
    const char* name;
    std::string text, want;
  } cases[] = {
      {"the program under /tmp", "build-audit/host/siteaudit batch --out-dir /tmp/reports \\",
       "/tmp/clone 8000/build/host/siteaudit batch --out-dir /tmp/run 8000/batch/reports \\"},
      {"the port as a whole number only", "http://127.0.0.1:8000/ :18000 8000x 8000",
       "http://127.0.0.1:41234/ :18000 8000x 41234"},
      {"nothing to change", "cd - >/dev/null", "cd - >/dev/null"},
  };
  for (const auto& c : cases) EXPECT_EQ(adapted(c.text, changes), c.want) << c.name;
}

class ReadmeExamplesTest : public ::testing::Test {
 protected:
  const testing::TempFolder temp_{"readme_examples"};
  const std::string dir_ = temp_.path();
};

TEST_F(ReadmeExamplesTest, EachExamplePrintsWhatTheReadmeShows) {
  const std::string readme = testing::slurp(README_FILE);
  ASSERT_FALSE(readme.empty()) << README_FILE;
  for (const std::string name : {"batch", "crawl"}) {
    const std::optional<Example> example = find_example(readme, name);
    ASSERT_TRUE(example) << "the README has no example \"" << name
                         << "\" with its commands and their output";
    // The folder the example's server would serve, written where that
    // server would start.
    const std::string served = dir_ + "/" + name + "-served";
    TestServer server;
    server.set_fallback([&served](const ReceivedRequest& request) {
      return served_file(trim_form(testing::slurp(served)), request);
    });
    const std::string folder = dir_ + "/" + name + "/";
    fs::create_directories(folder);
    std::optional<std::string> port;
    for (const std::string& line : example->commands) {
      if (contains(line, "http.server")) port = server_port(line);
    }
    ASSERT_TRUE(port) << name << ": no line starts the site's server on a port";
    // The commands name the program and the folder as words of the shell;
    // what they print names them as they are.
    const std::string port_now = std::to_string(server.port());
    const Changes in_commands = {{*port, port_now},
                                 {"build-audit/host/siteaudit", testing::shell_word(SITEAUDIT_BIN)},
                                 {"/tmp/", testing::shell_word(folder)}};
    const Changes in_output = {
        {*port, port_now}, {"build-audit/host/siteaudit", SITEAUDIT_BIN}, {"/tmp/", folder}};
    std::string script;
    for (const std::string& line : example->commands) {
      script += contains(line, "http.server") ? "pwd >" + testing::shell_word(served)
                                              : adapted(line, in_commands);
      script += "\n";
    }
    const std::string script_file = dir_ + "/" + name + ".sh";
    std::ofstream(script_file) << script;
    const testing::ProgramRun run = testing::run_program("bash " + testing::shell_word(script_file),
                                                         dir_ + "/" + name + ".err");

    auto compare = [&](const char* stream, const Lines& shown, const Lines& printed) {
      for (size_t i = 0; i < std::max(shown.size(), printed.size()); ++i) {
        const std::string want =
            i < shown.size() ? masked_times(adapted(shown[i], in_output)) : "(no line)";
        const std::string got = i < printed.size() ? printed[i] : "(no line)";
        EXPECT_EQ(got, want) << name << ", " << stream << " line " << i + 1;
      }
    };
    compare("standard output", example->out, shown_lines(run.out));
    if (example->err) compare("standard error", *example->err, shown_lines(run.err));
  }
}

}  // namespace
}  // namespace audit::host
