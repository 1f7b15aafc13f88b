// Drives `siteaudit batch` against the loopback fixture site.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "common/text.h"
#include "host/render.h"
#include "pageProbe/testing/fixture_site.h"
#include "platform/config/config.h"

namespace audit::host {
namespace {

using testing::FixtureSite;
using testing::ScriptedReply;
using Lines = std::vector<std::string>;
namespace fs = std::filesystem;

// Reads the whole file in binary mode, so report bytes and PDF paths come back unchanged; a file
// that cannot be opened yields an empty string.
std::string slurp(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream s;
  s << file.rdbuf();
  return s.str();
}

// Splits on '\n' with getline, so a trailing newline adds no empty line: "a\nb\n" gives {"a", "b"}
// and "" gives no lines at all.
Lines lines_of(const std::string& text) {
  Lines lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A status of -1 means the child did not exit normally, for example because a signal killed it.
struct Finished {  // one run of the program
  int status = -1;
  std::string out, err;
};

class BatchCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder name carries the process id and the test name, so each test, and each concurrent
    // run of the suite, works in a folder of its own.
    dir_ = ::testing::TempDir() + "batch_cmd_" + std::to_string(getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Clears anything left from an earlier run with the same pid and test name, so report_files
    // sees only this run's files.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // The fixture's settings, as the program reads them from a file.
    std::ofstream(dir_ + "/settings.json") << dump_json(to_json(Value(*config::snapshot())));
    // "/empty" serves only an HTML comment; the tests expect that page to give the "parse error"
    // outcome.
    site.set("/b", page("Second page"));
    site.set("/empty", {200, "", {{"Content-Type", "text/html"}}, "<!-- no document -->"});
  }

  // A 200 reply whose title and only paragraph both carry `title`, so each page yields a report
  // with that text.
  static ScriptedReply page(const std::string& title) {
    return {200,
            "",
            {{"Content-Type", "text/html"}},
            "<html><head><title>" + title + "</title></head><body><p>" + title +
                " words.</p></body></html>"};
  }

  // Starts siteaudit batch with the fixture's settings and the reports in
  // out/; `while_running` is called with its process id.
  Finished batch(Lines args, const std::function<void(pid_t)>& while_running = nullptr) {
    // These fixed arguments come first and the test's own follow; the broken-settings case adds a
    // second --config after them and expects status 78.
    args.insert(args.begin(),
                {program_, "batch", "--config", dir_ + "/settings.json", "--out-dir", out_dir()});
    const std::string out = dir_ + "/stdout", err = dir_ + "/stderr";
    // Everything is made before the fork: the child of a threaded process
    // may only call async-signal-safe functions.
    std::vector<char*> argv;
    // The pointers refer into `args`, a by-value parameter that outlives the fork and the execv.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // O_CLOEXEC keeps these descriptors from leaking into other children; in the child, dup2 gives
    // fds 1 and 2 copies without the flag, so they survive exec.
    const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const pid_t pid = fork();
    if (pid == 0) {
      dup2(out_fd, 1);
      dup2(err_fd, 2);
      execv(argv[0], argv.data());
      // Reached only when execv fails; _exit skips the parent's atexit handlers and stdio
      // flushing, which the child must not run.
      _exit(127);
    }
    // The parent closes its copies at once, so only the child holds the output files open.
    close(out_fd);
    close(err_fd);
    // Called before waitpid, so the callback can signal the child while it is still running.
    if (while_running) while_running(pid);
    int status = 0;
    waitpid(pid, &status, 0);
    // Both files are read only after the child has exited, so they hold its complete output.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), slurp(err)};
  }

  std::string out_dir() const { return dir_ + "/out"; }
  // The report files in out/, by name.
  Lines report_files() const {
    Lines names;
    if (!fs::exists(out_dir())) return names;
    for (const auto& entry : fs::directory_iterator(out_dir())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  FixtureSite site;  // before SetUp reads the settings
  std::string dir_;
  std::string program_ = SITEAUDIT_BIN;
};

// Five entries: the home page with leading blanks, a host that cannot be reached, "/b" with a
// trailing newline, the empty page and the home page again. The one unreachable host makes the
// status 4.
TEST_F(BatchCommandTest, OutcomeLinesInListOrderNameEachAddressAndItsReport) {
  const std::string home = site.url(), second = site.url("/b");
  const Finished run =
      batch({"  " + home, "http://nowhere.test/", second + "\n", site.url("/empty"), home});
  EXPECT_EQ(run.status, 4) << run.err;
  const Lines out = lines_of(run.out);
  ASSERT_EQ(out.size(), 5u) << run.out;
  struct {
    const char* outcome;
    std::string url;
    const char* report;  // the name's start; "-" for none
  } expected[] = {
      {"completed", home, "001-site.test--"},    {"failed", "http://nowhere.test/", "-"},
      {"completed", second, "003-site.test-b-"}, {"parse error", site.url("/empty"), "-"},
      {"completed", home, "005-site.test--"},
  };
  Lines names;
  for (size_t i = 0; i < out.size(); ++i) {
    // Splits the line on tabs into outcome, address and report path.
    const Lines fields = [&] {
      Lines f;
      std::istringstream in(out[i]);
      for (std::string field; std::getline(in, field, '\t');) f.push_back(field);
      return f;
    }();
    ASSERT_EQ(fields.size(), 3u) << out[i];
    EXPECT_EQ(fields[0], expected[i].outcome) << i;
    EXPECT_EQ(fields[1], expected[i].url) << i;
    if (std::string(expected[i].report) == "-") {
      EXPECT_EQ(fields[2], "-") << i;
      continue;
    }
    const std::string name = fs::path(fields[2]).filename().string();
    EXPECT_TRUE(starts_with(name, expected[i].report)) << name;
    // The expected prefix, then eight hash characters, then ".html" (five characters):
    // "001-site.test--" (15) gives a 28-character name.
    EXPECT_EQ(name.size(), std::string(expected[i].report).size() + 8 + 5) << name;  // HASH8.html
    names.push_back(name);
    const std::string html = slurp(fields[2]);
    // The head lines of every report file, then the report.
    EXPECT_TRUE(starts_with(html, "<meta charset=\"utf-8\">\n<p class=\"audited\">Audit of " +
                                      expected[i].url + " on "))
        << name;
    EXPECT_EQ(testing::first_out_of_order(html, testing::report_headings_in_order()), "") << name;
  }
  // Nothing else is left in the folder, no temporary file either.
  std::sort(names.begin(), names.end());
  // The folder holds exactly the three reports named on standard output.
  EXPECT_EQ(report_files(), names);
  // The same page twice gives the same hash and two files.
  EXPECT_EQ(names[0].substr(names[0].size() - 13), names[2].substr(names[2].size() - 13));
}

TEST_F(BatchCommandTest, JsonLinesCarryPathsHashesAndNulls) {
  const Finished run = batch({"--json", "--pdf", site.url(), "http://nowhere.test/"});
  EXPECT_EQ(run.status, 4) << run.err;
  const Lines out = lines_of(run.out);
  ASSERT_EQ(out.size(), 2u) << run.out;
  const auto done = nlohmann::ordered_json::parse(out[0]);
  const auto failed = nlohmann::ordered_json::parse(out[1]);
  EXPECT_EQ(failed, nlohmann::ordered_json::parse(
                        R"({"url":"http://nowhere.test/","outcome":"failed","report":null,)"
                        R"("pdf":null,"md5":null})"));
  EXPECT_EQ(done["url"], site.url());
  EXPECT_EQ(done["outcome"], "completed");
  const std::string md5 = done["md5"];
  EXPECT_EQ(md5.size(), 32u);
  const std::string report = done["report"], pdf = done["pdf"];
  // The report name ends with the first eight characters of the md5 printed on the same line.
  EXPECT_TRUE(ends_with(report, "/001-site.test--" + md5.substr(0, 8) + ".html")) << report;
  // The PDF shares the report's stem and differs only in its extension.
  EXPECT_EQ(pdf, report.substr(0, report.size() - 5) + ".pdf");
  // The PDF holds the report's text.
  const std::string text_file = dir_ + "/report.txt";
  // Needs the pdftotext tool on PATH; its UTF-8 text output lets the test search for the section
  // titles.
  ASSERT_EQ(std::system(("pdftotext -enc UTF-8 " + pdf + " " + text_file).c_str()), 0);
  const std::string text = slurp(text_file);
  for (const char* title : {"Basic SEO", "Analyse", "Links", "Stats", "Usability", "Tech"}) {
    EXPECT_NE(text.find(std::string(title) + "\n"), std::string::npos) << title;
  }
  EXPECT_NE(text.find("Meta description : A page for the audit tests"), std::string::npos);
}

TEST_F(BatchCommandTest, ExitStatuses) {
  std::ofstream(dir_ + "/broken.json") << "{not json";
  // A comment line and a blank line sit among the two addresses, so only two outcome lines are
  // expected.
  std::ofstream(dir_ + "/urls.txt") << "# two pages\n" << site.url() << "\n\n" << site.url("/b");
  struct {
    const char* name;
    Lines args;
    int status;
    size_t lines;
  } cases[] = {
      {"every address completed or unparsable", {"--urls", dir_ + "/urls.txt"}, 0, 2},
      {"a parse error is no failure", {site.url("/empty")}, 0, 1},
      {"a negative delay", {"--delay", "-1", site.url()}, 64, 0},
      {"no address", {"--json"}, 64, 0},
      {"an address file that cannot be read", {"--urls", dir_ + "/none.txt"}, 64, 0},
      {"settings that cannot be read", {"--config", dir_ + "/broken.json", site.url()}, 78, 0},
      {"a proxy file that cannot be read", {"--proxies", dir_ + "/none.txt", site.url()}, 78, 0},
  };
  // Every case reuses the one test folder; each run truncates the stdout and stderr files.
  for (const auto& c : cases) {
    const Finished run = batch(c.args);
    EXPECT_EQ(run.status, c.status) << c.name << "\n" << run.err;
    EXPECT_EQ(lines_of(run.out).size(), c.lines) << c.name << "\n" << run.out;
  }
}

TEST_F(BatchCommandTest, WithoutItsPdfModuleOnlyAPdfRunIsRefused) {
  // The program installed without the module: a copy in a folder of its own.
  fs::create_directories(dir_ + "/bin");
  // The copy sits in a folder without the module, so the expected error names
  // bin/siteaudit-pdf.so.
  program_ = dir_ + "/bin/siteaudit";
  fs::copy_file(SITEAUDIT_BIN, program_);
  const Finished refused = batch({"--pdf", site.url("/b")});
  EXPECT_EQ(refused.status, 78) << refused.err;
  const std::string message =
      "siteaudit: --pdf needs the PDF module: " + dir_ + "/bin/siteaudit-pdf.so: ";
  EXPECT_TRUE(starts_with(refused.err, message)) << refused.err;
  EXPECT_NE(refused.err.find("No such file"), std::string::npos) << refused.err;
  // Refused before any work: nothing fetched, printed or made.
  EXPECT_EQ(refused.out, "");
  // A count of zero for "/b" shows the run was refused before any address was fetched.
  EXPECT_EQ(site.server.count("/b"), 0u);
  EXPECT_FALSE(fs::exists(out_dir()));

  // The same module-less copy still audits when --pdf is not given.
  const Finished plain = batch({site.url("/b")});
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(lines_of(plain.out).size(), 1u) << plain.out;
}

TEST_F(BatchCommandTest, ProxiesCarryThePagesAndAreNeverShown) {
  // The proxy is the fixture server itself, with credentials that must never be printed.
  const std::string proxy = "http://alice:s3cret@" + site.server.host_port();
  std::ofstream(dir_ + "/proxies.txt") << "# the one proxy\n" << proxy << "\n";
  site.server.clear_log();
  const Finished run = batch({"--log", "--proxies", dir_ + "/proxies.txt", site.url("/b")});
  EXPECT_EQ(run.status, 0) << run.err;
  size_t proxied = 0;
  for (const auto& r : site.server.requests()) {
    // A request whose target is the whole address is one that came through the proxy.
    if (r.target == site.url("/b")) {
      ++proxied;
      EXPECT_TRUE(r.has_header("Proxy-Authorization"));
    }
  }
  EXPECT_EQ(proxied, 1u);
  EXPECT_EQ((run.out + run.err).find("s3cret"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("INFO"), std::string::npos);  // --log writes the info lines
}

TEST_F(BatchCommandTest, DelayPausesAfterEachAuditedAddress) {
  const auto start = std::chrono::steady_clock::now();
  // One completed address and one parse error, each followed by a one-second pause, give at least
  // two seconds in all.
  const Finished run = batch({"--delay", "1", site.url("/b"), site.url("/empty")});
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(run.status, 0) << run.err;
  // One pause after the report, one after the parse error.
  EXPECT_GE(took, std::chrono::seconds(2));
}

TEST_F(BatchCommandTest, AnInterruptFinishesTheAddressInHandAndSkipsTheRest) {
  std::atomic<bool> in_hand{false};
  // The route marks that the request has arrived, then holds the reply for 500 ms, so the
  // interrupt lands while this address is in hand.
  site.server.route("/slow", [&](const testing::ReceivedRequest&) {
    in_hand = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    return page("Slow page");
  });
  const Finished run =
      batch({"--json", site.url("/slow"), site.url("/b"), site.url()}, [&](pid_t pid) {
        // Waits up to 1000 × 10 ms = 10 s for the request to arrive, then sends SIGINT either way.
        for (int i = 0; i < 1000 && !in_hand; ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(pid, SIGINT);
      });
  EXPECT_EQ(run.status, 130) << run.err;
  const Lines out = lines_of(run.out);
  ASSERT_EQ(out.size(), 3u) << run.out;
  EXPECT_EQ(nlohmann::ordered_json::parse(out[0])["outcome"], "completed");
  EXPECT_EQ(nlohmann::ordered_json::parse(out[1])["outcome"], "skipped");
  EXPECT_EQ(nlohmann::ordered_json::parse(out[2])["url"], site.url());
  EXPECT_EQ(nlohmann::ordered_json::parse(out[2])["outcome"], "skipped");
  // "/b" was never fetched, so the skip happened before its audit began.
  EXPECT_EQ(site.server.count("/b"), 0u);
}

TEST_F(BatchCommandTest, PdfRunNamesCharactersNoFontHasAndLeavesNoRuntimeFolder) {
  // Run as from cron: no XDG_RUNTIME_DIR, and a temporary folder to watch.
  const std::string tmp = dir_ + "/tmp";
  fs::create_directories(tmp);
  const std::string wrapper = dir_ + "/siteaudit.sh";
  // The wrapper unsets XDG_RUNTIME_DIR, points TMPDIR at the watched folder, then execs the real
  // program with the same arguments; owner_all makes it executable.
  std::ofstream(wrapper) << "#!/bin/sh\nunset XDG_RUNTIME_DIR\nTMPDIR='" << tmp << "' exec '"
                         << program_ << "' \"$@\"\n";
  fs::permissions(wrapper, fs::perms::owner_all);
  program_ = wrapper;
  // An Egyptian hieroglyph, which no installed font has, in the title, the
  // page text and the report's values.
  site.set("/odd", page("Odd \xf0\x93\x80\x80 page"));
  const Finished run = batch({"--pdf", site.url("/odd"), site.url("/b")});
  EXPECT_EQ(run.status, 0) << run.err;
  // Standard error must hold exactly this one warning line, naming the address and the code point.
  EXPECT_EQ(lines_of(run.err),
            Lines{"siteaudit: warning: no installed font shows these characters of the PDF of " +
                  site.url("/odd") + " (empty boxes there, missing from its text): U+13000"});
  // The temporary folder must be empty once the run ends.
  EXPECT_TRUE(fs::is_empty(tmp));
}

}  // namespace
}  // namespace audit::host
