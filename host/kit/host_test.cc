// The shared host library: command lines, addresses, messages, output forms
// and files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "common/url_split.h"
#include "host/kit/address.h"
#include "host/kit/messages.h"
#include "host/kit/options.h"
#include "host/kit/output.h"
#include "host/kit/process.h"
#include "host/kit/render.h"
#include "host/kit/report_head.h"
#include "tests/support/fifo_reader.h"

namespace audit::host {
namespace {

struct Parsed {
  std::string config, format = "jsonl";
  bool json = false;
  double delay = 0;
  int64_t threads = 1;
  std::vector<std::string> urls;
};

// A command line with one of each kind of option, as commands declare them.
OptionParser parser_for(Parsed& p) {
  OptionParser parser("demo", "Demonstrates.");
  parser.value("--config", "FILE", "settings file", &p.config);
  parser.flag("--json", "one JSON object", &p.json);
  parser.number("--delay", "S", "pause", &p.delay, 0, 3600);
  parser.integer("--threads", "N", "workers", &p.threads, 1, 256);
  parser.choice("--format", {"jsonl", "csv"}, "output form", &p.format);
  parser.operands("URL...", "addresses", &p.urls, 1);
  return parser;
}

TEST(OptionParserTest, TakesOptionsAndOperandsInAnyOrder) {
  Parsed p;
  OptionParser parser = parser_for(p);
  ASSERT_TRUE(parser.parse({"a", "--config", "s.json", "--json", "--delay=1.5", "--threads", "8",
                            "--format=csv", "--", "--b"}));
  EXPECT_EQ(p.config, "s.json");
  EXPECT_TRUE(p.json);
  EXPECT_EQ(p.delay, 1.5);
  EXPECT_EQ(p.threads, 8);
  EXPECT_EQ(p.format, "csv");
  EXPECT_EQ(p.urls, (std::vector<std::string>{"a", "--b"}));

  Parsed help;
  OptionParser help_parser = parser_for(help);
  EXPECT_FALSE(help_parser.parse({"--bogus", "-h"})) << "help wins over errors";
  const std::string text = help_parser.help();
  for (const char* piece : {"usage: siteaudit demo [--config FILE]", "[--format jsonl|csv]",
                            "URL...", "Demonstrates.", "  --delay S", "-h, --help"}) {
    EXPECT_NE(text.find(piece), std::string::npos) << piece << "\n" << text;
  }
}

TEST(OptionParserTest, RejectsWhatItCannotTake) {
  struct {
    const char* name;
    std::vector<std::string> args;
    const char* reason;
  } cases[] = {
      {"unknown option", {"--fast", "a"}, "unknown option: --fast"},
      {"value missing", {"a", "--config"}, "--config needs a value (FILE)"},
      {"switch with a value", {"--json=yes", "a"}, "--json takes no value"},
      {"no operand", {"--json"}, "missing URL..."},
      {"negative pause", {"--delay", "-1", "a"}, "--delay takes a number from 0.0 to 3600.0"},
      {"not a number", {"--delay", "1s", "a"}, "not \"1s\""},
      {"integer out of range", {"--threads=0", "a"}, "--threads takes a whole number from 1"},
      {"fraction for an integer", {"--threads=1.5", "a"}, "whole number"},
      {"choice", {"--format", "xml", "a"}, "--format takes jsonl|csv, not \"xml\""},
  };
  for (const auto& c : cases) {
    Parsed p;
    OptionParser parser = parser_for(p);
    try {
      parser.parse(c.args);
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const UsageError& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos)
          << c.name << ": " << e.what();
      EXPECT_EQ(e.status(), kExitUsage) << c.name;
    }
  }
  std::string url;
  OptionParser one("page", "");
  one.operand("URL", "", &url);
  EXPECT_THROW(one.parse({"a", "b"}), UsageError) << "two operands for one";
}

TEST(AddressTest, OneNormalFormForEveryCommand) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"site.test/a", "http://site.test/a"},
      {"  https://site.test/ \n", "https://site.test/"},
      {"HTTP://Site.TEST/Path?Q=A#F", "http://site.test/Path?Q=A#F"},
      {"localhost:8080/x", "http://localhost:8080/x"},
      {"http://Al:Pw@Site.Test:81/", "http://Al:Pw@site.test:81/"},
      {"http://[::1]:8080/", "http://[::1]:8080/"},
      // A host beyond ASCII in its Unicode form, the path as written; a
      // letter whose lower case IDNA maps elsewhere keeps its case.
      {"http://B\u00DCCHER.Test:81/\u00C4", "http://b\u00FCcher.test:81/\u00C4"},
      {"http://\u0130STANBUL.test/", "http://\u0130stanbul.test/"},
      {"http://STRA\u1E9EE.test/", "http://stra\u1E9Ee.test/"},
      // The root typed without its "/".
      {"Https://site.test", "https://site.test/"},
      {"site.test", "http://site.test/"},
      {"site.test:8080", "http://site.test:8080/"},
      {"http://site.test?q=1#f", "http://site.test/?q=1#f"},
      // A backslash before the query is a slash.
      {"http://site.test\\docs\\a.html?q=\\", "http://site.test/docs/a.html?q=\\"},
      {"site.test:8080\\a.html", "http://site.test:8080/a.html"},
      {"HTTP://SITE.TEST:8080\\a.html", "http://site.test:8080/a.html"},
  };
  for (const auto& c : cases) EXPECT_EQ(audit_address(c.in), c.out) << c.in;
}

TEST(AddressTest, OnlyHttpAndHttpsAddressesWithAHost) {
  struct {
    const char* in;
    const char* reason;
  } cases[] = {
      {"ftp://site.test/", "only http and https addresses are audited, not \"ftp:\""},
      {"file:///etc/passwd", "not \"file:\""},
      {"javascript:alert(1)", "not \"javascript:\""},
      {"mailto:a@site.test", "not \"mailto:\""},
      {"Gopher://site.test/", "not \"gopher:\""},
      {"alice:s3cret@site.test/", "not \"alice:\""},
      {"http://", "the address names no host"},
      {"http:/path", "the address names no host"},
      {"https://bob:s3cret@/x", "names no host: https://bob:***@/x"},
      // A password whose "/", "?", "#" or "\" ended the host part early.
      {"http://u:s3cret/q@site.test/", "a port that is not a number: http://u:***@site.test/"},
      {"https://u:s3cret?q@site.test/", "a port that is not a number: https://u:***@site.test/"},
      {"http://u:s3cret#q@site.test/", "a port that is not a number: http://u:***@site.test/"},
      {"http://u:s3cret\\q@site.test/", "a port that is not a number: http://u:***@site.test/"},
      {"http://site.test:8O/", "a port that is not a number: http://site.test:8O/"},
  };
  for (const auto& c : cases) {
    try {
      audit_address(c.in);
      ADD_FAILURE() << c.in << ": accepted";
    } catch (const UsageError& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find(c.reason), std::string::npos) << c.in << ": " << what;
      EXPECT_EQ(what.find("s3cret"), std::string::npos) << c.in << ": " << what;
      EXPECT_EQ(read_audit_address(c.in).refusal, what) << c.in;
    }
  }
}

TEST(MessagesTest, MaskedAddressHidesAnyPassword) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"http://alice:s3cret@site.test/a", "http://alice:***@site.test/a"},
      {"http://alice:s3 cr@t@site.test/a?b@c", "http://alice:***@site.test/a?b@c"},
      {"http://alice@site.test/", "http://alice@site.test/"},
      // The rule of every log line and message: an address an address
      // carries is masked; a ":" or "@" in a path is no password.
      {"http://site.test/?next=http://bob:s3cret@other.test/",
       "http://site.test/?next=http://bob:***@other.test/"},
      {"http://site.test/a:b@c", "http://site.test/a:b@c"},
      {"site.test", "site.test"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(masked_address(c.in), c.out) << c.in;
    EXPECT_EQ(masked_address(c.in), mask_password(c.in)) << c.in;
  }
}

TEST(RenderTest, EscapesWhatCouldDriveATerminal) {
  struct {
    const char* name;
    std::string in;
    std::string out;
  } cases[] = {
      {"plain and UTF-8 kept", "Café <b>", "Café <b>"},
      {"escape sequence", "a\x1b[2Jb", "a\\x1B[2Jb"},
      {"line ends and tab", "a\r\n\tb", "a\\r\\n\\tb"},
      {"DEL and NUL", std::string("a\x7f\0b", 4), "a\\x7F\\x00b"},
      {"C1 control as UTF-8",
       "a\xc2\x9b"
       "b",
       "a\\u009Bb"},
      {"byte that is not UTF-8",
       "a\x9b"
       "b",
       "a\\x9Bb"},
      {"backslash", "a\\x1B", "a\\\\x1B"},
  };
  for (const auto& c : cases) EXPECT_EQ(escape_controls(c.in), c.out) << c.name;
}

TEST(RenderTest, JsonKeepsKindsAndEscapesEveryControl) {
  Map map;
  map.set("text", "3");
  map.set("int", 3);
  map.set("real", 2.0);
  map.set("bool", true);
  map.set("none", Value());
  map.set("list", List{Value("a"), Value(1)});
  CookieTable cookies;
  cookies["site.test"]["/"]["sid"] = Cookie{"sid", "v", "site.test", "/", false, true, 0};
  cookies["site.test"]["/"]["keep"] =
      Cookie{"keep", "w", "site.test", "/", true, false, 1700000000};
  map.set("cookies", cookies);
  EXPECT_EQ(dump_json(to_json(map)),
            R"({"text":"3","int":3,"real":2.0,"bool":true,"none":null,"list":["a",1],)"
            R"("cookies":{"site.test":{"/":{"sid":{"value":"v","domain":"site.test","path":"/",)"
            R"("secure":false,"http_only":true,"expires":null},)"
            R"("keep":{"value":"w","domain":"site.test","path":"/",)"
            R"("secure":true,"http_only":false,"expires":1700000000}}}}})");
  struct {
    const char* name;
    std::string in;
    std::string out;
  } texts[] = {
      {"C0 and a bad byte", "a\x1b\xff", "\"a\\u001b\xef\xbf\xbd\""},
      {"DEL", "a\x7f", "\"a\\u007f\""},
      {"C1", "a\xc2\x80\xc2\x9f", "\"a\\u0080\\u009f\""},
      {"no-break space kept", "a\xc2\xa0", "\"a\xc2\xa0\""},
  };
  for (const auto& t : texts) EXPECT_EQ(dump_json(to_json(Value(t.in))), t.out) << t.name;
}

// The direct writer and the JSON tree write the same bytes for every kind.
TEST(RenderTest, DirectJsonWritesWhatTheTreeWrites) {
  const struct {
    const char* name;
    Value value;
  } cases[] = {
      {"plain text", Value("http://site.test/a?b=1&c")},
      {"empty text", Value("")},
      {"quote and backslash", Value("say \"hi\" \\ bye")},
      {"C0, DEL, C1 and a bad byte", Value("a\x1b\x7f\xc2\x85\xff")},
      {"UTF-8", Value("na\xc3\xafve")},
      {"negative integer", Value(int64_t{-42})},
      {"real", Value(24.5)},
      {"whole real", Value(2.0)},
      {"boolean", Value(false)},
      {"none", Value()},
      {"list", Value(List{Value("a"), Value(1)})},
  };
  for (const auto& c : cases) {
    std::string direct = "x";
    append_json(direct, c.value);
    std::string tree = "x";
    tree += dump_json(to_json(c.value));
    EXPECT_EQ(direct, tree) << c.name;
  }
}

TEST(ReportHeadTest, NamesTheAddressAndTimeAndStylesWithoutScriptOrOutsideResource) {
  const std::string head = report_head("http://alice:s3cret@site.test/<a>&\x1b", 1700000000);
  std::istringstream lines(head);
  std::string first, second;
  std::getline(lines, first);
  std::getline(lines, second);
  EXPECT_EQ(first, "<meta charset=\"utf-8\">");
  EXPECT_EQ(second,
            "<p class=\"audited\">Audit of http://alice:***@site.test/&lt;a&gt;&amp;\\x1B on "
            "2023-11-14 22:13:20 UTC</p>");
  for (const char* banned : {"<script", "url(", "@import", "http:", "https:", "javascript:"}) {
    EXPECT_EQ(head.substr(first.size() + second.size()).find(banned), std::string::npos) << banned;
  }
  EXPECT_NE(head.find("white-space:pre-line"), std::string::npos);
  EXPECT_NE(head.find("@media print"), std::string::npos);
}

class FilesTest : public ::testing::Test {
 protected:
  std::string dir_ = ::testing::TempDir() + "host_files_" + std::to_string(getpid());
  void SetUp() override { std::filesystem::create_directories(dir_); }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // An empty folder, with an earlier report r.html and its PDF r.pdf when
  // `earlier`.
  void start_over(bool earlier) {
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    if (earlier) {
      std::ofstream(dir_ + "/r.html") << "old html";
      std::ofstream(dir_ + "/r.pdf") << "old pdf";
    }
  }
};

TEST_F(FilesTest, WholeFileIsWrittenWholeOrNotAtAll) {
  const std::string path = dir_ + "/report.html";
  std::ofstream(path) << "old";
  {
    WholeFile file(path);
    // Until the commit, the old file stands.
    std::ifstream in(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old");
    file.commit("new report");
  }
  std::ifstream in(path);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new report");
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_NE(st.st_mode & S_IRGRP, 0u) << "readable like any new file (umask 022)";

  ::unlink(path.c_str());
  { WholeFile unused(path); }
  EXPECT_TRUE(std::filesystem::is_empty(dir_)) << "no commit, no file, no temporary file";
}

TEST_F(FilesTest, AnyNameThatFitsTheFolderCanBeWrittenWhole) {
  for (size_t length : {1, 200, 250, 255}) {
    const std::string path = dir_ + "/" + std::string(length, 'r');
    WholeFile(path).commit("report");
    std::ifstream in(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "report") << length;
  }
}

std::string content_of(const std::string& path) {
  if (!std::filesystem::exists(path)) return "(none)";
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Sets a limit on the size of files this process writes, with the signal
// that would end it at the limit ignored: a write past it fails (EFBIG), as
// on a full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &old_);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit old_;
  void (*old_handler_)(int);
};

// The report and its PDF: both or neither, and an earlier report of the
// same name stays when the new pair cannot be written.
TEST_F(FilesTest, BothOrNeitherKeepsTheEarlierFiles) {
  const std::string html = dir_ + "/r.html", pdf = dir_ + "/r.pdf";
  struct {
    const char* name;
    bool earlier;        // an earlier pair stands
    bool pdf_too_large;  // the PDF's write fails
    bool pdf_blocked;    // the PDF's rename fails (a folder took its name)
  } cases[] = {
      {"both written", true, false, false},
      {"the PDF's write fails", true, true, false},
      {"the PDF's write fails, no earlier pair", false, true, false},
      {"the PDF's rename fails", true, false, true},
      {"the PDF's rename fails, no earlier pair", false, false, true},
  };
  for (const auto& c : cases) {
    start_over(c.earlier);
    const bool fails = c.pdf_too_large || c.pdf_blocked;
    {
      const std::string blocked = dir_ + "/blocked.pdf";
      WholeFile html_file(html), pdf_file(c.pdf_blocked ? blocked : pdf);
      if (c.pdf_blocked) std::filesystem::create_directories(blocked);
      try {
        std::optional<FileSizeLimit> limit;
        if (c.pdf_too_large) limit.emplace(4096);
        commit_both(html_file, "new html", pdf_file, std::string(c.pdf_too_large ? 8192 : 10, 'p'));
        EXPECT_FALSE(fails) << c.name << ": committed";
      } catch (const CommandError& e) {
        EXPECT_TRUE(fails) << c.name << ": " << e.what();
        EXPECT_EQ(e.status(), kExitOutput) << c.name;
      }
    }
    EXPECT_EQ(content_of(html), fails ? (c.earlier ? "old html" : "(none)") : "new html") << c.name;
    if (!c.pdf_blocked) {
      EXPECT_EQ(content_of(pdf), fails ? (c.earlier ? "old pdf" : "(none)") : std::string(10, 'p'))
          << c.name;
    }
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      if (entry.path().filename().string()[0] == '.') left.push_back(entry.path().filename());
    }
    EXPECT_EQ(left, std::vector<std::string>{}) << c.name << ": temporary files left";
  }
}

// Renames that follow a script: each call takes the next entry, 0 to rename
// for real, an error number to fail with; past the script, all real.
struct ScriptedRenames {
  static inline std::vector<int> swaps, replaces;
  static int next(std::vector<int>& script) {
    if (script.empty()) return 0;
    const int entry = script.front();
    script.erase(script.begin());
    return entry;
  }
  static int swap(const char* a, const char* b) {
    const int error_number = next(swaps);
    if (error_number == 0) return system_renames().swap(a, b);
    errno = error_number;
    return -1;
  }
  static int replace(const char* from, const char* to) {
    const int error_number = next(replaces);
    if (error_number == 0) return system_renames().replace(from, to);
    errno = error_number;
    return -1;
  }
  static constexpr Renames kCalls = {swap, replace};
};

// Where the file system cannot swap two files, or a rename fails half-way:
// both or neither still, and where the earlier file cannot be put back it
// is kept and standard error says where.
TEST_F(FilesTest, BothOrNeitherWhereTheFileSystemCannotSwap) {
  const std::string html = dir_ + "/r.html", pdf = dir_ + "/r.pdf";
  struct {
    const char* name;
    bool earlier;               // an earlier pair stands
    std::vector<int> swaps;     // the script of the swap
    std::vector<int> replaces;  // and of the renames
    bool committed;
    std::string html_left, pdf_left;
    std::string kept;  // the earlier report's content under a temporary name
    std::string said;  // on standard error
  } cases[] = {
      {"no swap, both written", true, {EINVAL}, {}, true, "new html", "new pdf", "", ""},
      {"no swap: the earlier report set aside, then put back when the PDF fails",
       true,
       {EINVAL},
       {0, 0, EIO, 0},
       false,
       "old html",
       "old pdf",
       "",
       ""},
      {"no swap, no earlier pair, the PDF fails",
       false,
       {EINVAL},
       {0, 0, EIO},
       false,
       "(none)",
       "(none)",
       "",
       ""},
      {"swapped, the PDF fails and the swap cannot be undone",
       true,
       {0},
       {EIO, EIO},
       false,
       "new html",
       "old pdf",
       "old html",
       "the earlier file could not be put back (Input/output error); it is kept as "},
      {"no swap, the PDF fails and the earlier report cannot be put back",
       true,
       {EINVAL},
       {0, 0, EIO, EIO},
       false,
       "new html",
       "old pdf",
       "old html",
       "the earlier file could not be put back (Input/output error); it is kept as "},
  };
  for (const auto& c : cases) {
    start_over(c.earlier);
    ScriptedRenames::swaps = c.swaps;
    ScriptedRenames::replaces = c.replaces;
    ::testing::internal::CaptureStderr();
    bool committed = false;
    try {
      WholeFile html_file(html), pdf_file(pdf);
      commit_both(html_file, "new html", pdf_file, "new pdf", ScriptedRenames::kCalls);
      committed = true;
    } catch (const CommandError& e) {
      EXPECT_EQ(e.status(), kExitOutput) << c.name;
    }
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(committed, c.committed) << c.name;
    EXPECT_EQ(content_of(html), c.html_left) << c.name;
    EXPECT_EQ(content_of(pdf), c.pdf_left) << c.name;
    std::vector<std::string> kept;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      if (entry.path().filename().string()[0] == '.') kept.push_back(content_of(entry.path()));
    }
    EXPECT_EQ(kept, c.kept.empty() ? std::vector<std::string>{} : std::vector{c.kept}) << c.name;
    if (c.said.empty()) {
      EXPECT_EQ(said, "") << c.name;
    } else {
      EXPECT_EQ(said.rfind("siteaudit: " + html + ": " + c.said + dir_ + "/.siteaudit-", 0), 0u)
          << c.name << ": " << said;
    }
  }
}

TEST_F(FilesTest, AFileThatCannotBeWrittenIsFoundAtOnce) {
  struct {
    const char* name;
    std::string path;
    const char* reason;
  } cases[] = {
      {"missing folder", dir_ + "/no/such/report.html", "No such file or directory"},
      {"a folder", dir_, "Is a directory"},
      {"a loop of links", dir_ + "/loop", "Too many levels of symbolic links"},
  };
  std::filesystem::create_symlink("loop", dir_ + "/loop");
  for (const auto& c : cases) {
    try {
      WholeFile file(c.path);
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const CommandError& e) {
      EXPECT_EQ(e.status(), kExitOutput) << c.name;
      EXPECT_EQ(std::string(e.what()), c.path + ": " + c.reason) << c.name;
    }
  }
}

// The kind of node at `path` (a link not followed), 0 when there is none.
mode_t node_kind(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & S_IFMT : 0;
}

// `text` in a new file at `path`, open for appending as a shell's ">>"
// opens it: the descriptor a /dev/fd name names.
int appending(const std::string& path, const std::string& text) {
  std::ofstream(path) << text;
  return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
}

// The temporary files left anywhere under `dir`.
std::vector<std::string> temporaries_in(const std::string& dir) {
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (entry.path().filename().string().rfind(".siteaudit-", 0) == 0) left.push_back(entry.path());
  }
  return left;
}

// A path that leads to no regular file is never replaced: the file its
// links lead to is written whole (made where none is), the links kept; a
// FIFO, a device or an open descriptor's name is written through, and a
// descriptor's file keeps what its owner wrote there.
TEST_F(FilesTest, APathThatIsNoRegularFileIsFollowedOrWrittenThrough) {
  namespace fs = std::filesystem;
  const std::string d = dir_;
  std::ofstream(d + "/t.html") << "old";
  fs::create_symlink("t.html", d + "/link.html");
  fs::create_symlink("link.html", d + "/chain.html");
  fs::create_directories(d + "/sub");
  fs::create_symlink("sub/new.html", d + "/dangling.html");
  fs::create_symlink(d + "/t2.html", d + "/absolute.html");
  std::ofstream(d + "/t2.html") << "old";
  const testing::FifoReader fifo(d + "/fifo.html");
  const int fd = appending(d + "/printed.txt", "printed\n");
  const int proc_fd = appending(d + "/printed2.txt", "printed\n");
  struct Case {
    const char* name;
    std::string path;
    std::string read_from;  // where the report lands; "" for the FIFO's reader
    std::string before;     // what was there before it
  };
  std::vector<Case> cases = {
      {"a relative link", d + "/link.html", d + "/t.html", ""},
      {"a chain of links", d + "/chain.html", d + "/t.html", ""},
      {"a link to no file yet", d + "/dangling.html", d + "/sub/new.html", ""},
      {"an absolute link", d + "/absolute.html", d + "/t2.html", ""},
      {"a FIFO with a reader", d + "/fifo.html", "", ""},
      {"a name under /dev/fd", "/dev/fd/" + std::to_string(fd), d + "/printed.txt", "printed\n"},
      {"a name under /proc/self/fd", "/proc/self/fd/" + std::to_string(proc_fd),
       d + "/printed2.txt", "printed\n"},
  };
  // A copy of /dev/null, where the system lets this process make one.
  if (::mknod((d + "/null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
    cases.push_back({"a character device", d + "/null", "", ""});
  }
  for (const auto& c : cases) {
    const mode_t kind = node_kind(c.path);
    const std::string report = std::string("report: ") + c.name;
    try {
      WholeFile(c.path).commit(report);
    } catch (const CommandError& e) {
      ADD_FAILURE() << c.name << ": " << e.what();
    }
    EXPECT_EQ(node_kind(c.path), kind) << c.name << ": the node at the path stays what it was";
    if (c.read_from.empty() && kind == S_IFIFO) {
      EXPECT_EQ(fifo.received(), report) << c.name;
    } else if (!c.read_from.empty()) {
      EXPECT_EQ(content_of(c.read_from), c.before + report) << c.name;
    }
  }
  ::close(fd);
  ::close(proc_fd);
  EXPECT_EQ(temporaries_in(d), std::vector<std::string>{});
}

// A report and its PDF where either is written through: what is written
// whole is put in place only with it, and taken back when what is written
// through fails.
TEST_F(FilesTest, BothOrNeitherWithAFileWrittenThrough) {
  namespace fs = std::filesystem;
  const std::string html = dir_ + "/r.html", pdf = dir_ + "/r.pdf";
  struct {
    const char* name;
    const char* html_is;  // "link", "fifo" or "file"
    const char* pdf_is;   // "link", "descriptor" or "full device"
    bool fails;
  } cases[] = {
      {"the report a link, the PDF a descriptor's name", "link", "descriptor", false},
      {"the report a FIFO, the PDF a link", "fifo", "link", false},
      {"the PDF on a full device", "file", "full device", true},
  };
  for (const auto& c : cases) {
    start_over(true);
    const std::string is_html = c.html_is, is_pdf = c.pdf_is;
    std::optional<testing::FifoReader> fifo;
    if (is_html == "fifo") fifo.emplace(dir_ + "/r.fifo");
    if (is_html == "link") fs::create_symlink("r.html", dir_ + "/r.link");
    if (is_pdf == "link") fs::create_symlink("r.pdf", dir_ + "/p.link");
    const int fd = is_pdf == "descriptor" ? appending(dir_ + "/p.out", "")
                                          : ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    const std::string html_path = is_html == "file" ? html : dir_ + "/r." + c.html_is;
    const std::string pdf_path =
        is_pdf == "link" ? dir_ + "/p.link" : "/dev/fd/" + std::to_string(fd);
    try {
      WholeFile html_file(html_path), pdf_file(pdf_path);
      commit_both(html_file, "new html", pdf_file, "new pdf");
      EXPECT_FALSE(c.fails) << c.name << ": committed";
    } catch (const CommandError& e) {
      EXPECT_TRUE(c.fails) << c.name << ": " << e.what();
    }
    ::close(fd);
    if (fifo) {
      EXPECT_EQ(fifo->received(), "new html") << c.name;
    } else {
      EXPECT_EQ(content_of(html), c.fails ? "old html" : "new html") << c.name;
    }
    if (is_pdf != "full device") {
      EXPECT_EQ(content_of(is_pdf == "link" ? pdf : dir_ + "/p.out"), "new pdf") << c.name;
    }
    EXPECT_EQ(node_kind(dir_ + "/r.link"), is_html == "link" ? S_IFLNK : 0) << c.name;
    EXPECT_EQ(temporaries_in(dir_), std::vector<std::string>{}) << c.name;
  }
}

// The first failure, of the stream or of a report, stops the run once; the
// run then ends with 74 and that failure's reason, nothing more is
// committed, and a stream that did not fail goes on taking lines.
TEST_F(FilesTest, TheFirstFailedWriteStopsTheRunOnce) {
  struct {
    const char* name;
    std::string stream;  // the file the stream writes
    std::string report;  // the report committed after the first line
    std::string error;   // the first failure's reason, "" for none
  } cases[] = {
      {"all written", dir_ + "/out", dir_ + "/r.html", ""},
      {"the stream on a full device", "/dev/full", dir_ + "/r.html",
       "/dev/full: No space left on device"},
      {"a report that cannot be written", dir_ + "/out", dir_ + "/no/r.html",
       dir_ + "/no/r.html: No such file or directory"},
  };
  for (const auto& c : cases) {
    const bool fails = !c.error.empty();
    const bool stream_fails = c.stream == "/dev/full";
    std::filesystem::remove(dir_ + "/later.html");
    Output out = Output::file(c.stream);
    int stops = 0;
    out.stop_with([&stops] { ++stops; });
    EXPECT_EQ(out.write("line\n"), !stream_fails) << c.name;
    EXPECT_EQ(out.commit(c.report, "report"), !fails) << c.name;
    EXPECT_EQ(out.write("more\n"), !stream_fails) << c.name;
    EXPECT_EQ(out.commit(dir_ + "/later.html", "report"), !fails) << c.name;
    EXPECT_EQ(std::filesystem::exists(dir_ + "/later.html"), !fails) << c.name;
    EXPECT_EQ(stops, fails ? 1 : 0) << c.name;
    EXPECT_EQ(out.exit_status(kExitFailed), fails ? kExitOutput : kExitFailed) << c.name;
    EXPECT_EQ(out.error(), c.error) << c.name;
    if (!stream_fails) {
      EXPECT_EQ(content_of(c.stream), "line\nmore\n") << c.name;
    }
  }
  // Closed at start: the run stops as soon as it says how.
  Output closed = Output::standard(false);
  int stops = 0;
  closed.stop_with([&stops] { ++stops; });
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(closed.error(), "standard output: Bad file descriptor");
}

// What a forced-end hook leaves: a file of a fixed name, made
// async-signal-safely.
char g_hook_mark[PATH_MAX];
void leave_hook_mark() {
  const int fd = ::open(g_hook_mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
}

// An end that runs no destructors still removes the temporary file of a
// report not yet renamed, and runs the hooks given.
TEST_F(FilesTest, AForcedEndRemovesTemporaryFilesAndRunsTheHooks) {
  // Forked as it stands (gtest's "fast" style), so the child writes into
  // this test's folder.
  GTEST_FLAG_SET(death_test_style, "fast");
  const std::string mark = dir_ + "/hook_ran";
  std::snprintf(g_hook_mark, sizeof g_hook_mark, "%s", mark.c_str());
  struct {
    const char* name;
    void (*end)();
  } ends[] = {
      {"an abort", [] { std::abort(); }},
      {"a second interrupt",
       [] {
         catch_interrupts();
         std::raise(SIGINT);
         std::raise(SIGINT);
       }},
  };
  const auto left = [&] {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      names.push_back(entry.path().filename());
    }
    return names;
  };
  for (const auto& c : ends) {
    start_over(false);
    EXPECT_DEATH(
        {
          WholeFile report(dir_ + "/r.html");
          WholeFile pdf(dir_ + "/r.pdf");
          at_forced_end(leave_hook_mark);
          c.end();
        },
        "")
        << c.name;
    EXPECT_EQ(left(), std::vector<std::string>{"hook_ran"}) << c.name;
  }
}

// Renames that end the program (an abort) at a chosen call, before it or
// after it; the swap fails as on a file system that cannot swap when told.
struct EndingRenames {
  static inline bool can_swap = true;
  static inline int end_at = -1;  // the call, counted from 0
  static inline bool after = false;
  static inline int calls = 0;
  static int done(int result) {
    const int saved = errno;
    if (after && calls++ == end_at) std::abort();
    errno = saved;
    return result;
  }
  static int swap(const char* a, const char* b) {
    if (!after && calls++ == end_at) std::abort();
    if (!can_swap) {
      errno = EINVAL;
      return done(-1);
    }
    return done(system_renames().swap(a, b));
  }
  static int replace(const char* from, const char* to) {
    if (!after && calls++ == end_at) std::abort();
    return done(system_renames().replace(from, to));
  }
  static constexpr Renames kCalls = {swap, replace};
};

// An end that runs no destructors in the middle of a report and its PDF
// leaves no temporary file and never loses the earlier report: it is put
// back, unless the new pair is in place already.
TEST_F(FilesTest, AForcedEndDuringBothOrNeitherLeavesTheEarlierPairOrTheNewOne) {
  GTEST_FLAG_SET(death_test_style, "fast");
  const std::string html = dir_ + "/r.html", pdf = dir_ + "/r.pdf";
  const std::string old_pair = "old html|old pdf", new_pair = "new html|new pdf";
  struct {
    const char* name;
    bool can_swap;
    int end_at;
    bool after;
    std::string left;  // the report's content, "|", the PDF's
  } cases[] = {
      // Calls where the file system cannot swap: the failed swap, the
      // earlier report set aside, the new one in place, the PDF in place.
      {"no swap: the name set aside for the earlier report made", false, 1, false, old_pair},
      {"no swap: the earlier report set aside", false, 1, true, old_pair},
      {"no swap: the new report in place", false, 2, true, old_pair},
      {"no swap: the new PDF in place too", false, 3, true, new_pair},
      // Calls where it can: the swap, the PDF in place.
      {"swapped", true, 0, true, old_pair},
      {"swapped, the new PDF in place too", true, 1, true, new_pair},
  };
  for (const auto& c : cases) {
    start_over(true);
    EndingRenames::can_swap = c.can_swap;
    EndingRenames::end_at = c.end_at;
    EndingRenames::after = c.after;
    EndingRenames::calls = 0;
    EXPECT_DEATH(
        {
          WholeFile html_file(html);
          WholeFile pdf_file(pdf);
          commit_both(html_file, "new html", pdf_file, "new pdf", EndingRenames::kCalls);
          std::abort();  // past the last call: the case counts wrong
        },
        "")
        << c.name;
    EXPECT_EQ(content_of(html) + "|" + content_of(pdf), c.left) << c.name;
    std::vector<std::string> temporaries;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      const std::string name = entry.path().filename();
      if (name[0] == '.') temporaries.push_back(name + ": " + content_of(entry.path()));
    }
    EXPECT_EQ(temporaries, std::vector<std::string>{}) << c.name;
  }
}

// A second interrupt and the whole-line writes under way: exactly one of
// them ends the program, the signal itself or the end of the last write.
TEST(InterruptGateTest, ASecondInterruptEndsTheProgramAfterTheWritesUnderWay) {
  struct {
    const char* name;
    int writes;                 // under way when the signal comes
    std::vector<int> ended_by;  // what each write's end returns, in turn
    bool now;
  } cases[] = {
      {"no write under way", 0, {}, true},
      {"one write", 1, {SIGINT}, false},
      {"nested writes: the last one ends it", 2, {0, SIGINT}, false},
  };
  for (const auto& c : cases) {
    InterruptGate gate;
    for (int i = 0; i < c.writes; ++i) gate.begin_write();
    EXPECT_EQ(gate.end_now_or_after_writes(SIGINT), c.now) << c.name;
    std::vector<int> ended_by;
    for (int i = 0; i < c.writes; ++i) ended_by.push_back(gate.end_write());
    EXPECT_EQ(ended_by, c.ended_by) << c.name;
  }
}

}  // namespace
}  // namespace audit::host
