// Drives `siteaudit batch` against the loopback fixture site.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <thread>

#include "common/text.h"
#include "config/config.h"
#include "host/kit/render.h"
#include "pageProbe/testing/fixture_site.h"
#include "tests/support/fifo_reader.h"
#include "tests/support/program_run.h"
#include "tests/support/refused_threads.h"
#include "tests/support/temp_folder.h"

namespace audit::host {
namespace {

using testing::FixtureSite;
using testing::lines_of;
using testing::ScriptedReply;
using testing::slurp;
using Lines = std::vector<std::string>;
namespace fs = std::filesystem;

struct Finished {   // one run of the program
  int status = -1;  // -1 when a signal ended it
  std::string out, err;
  int signal = 0;  // the signal that ended it, if one did
};

class BatchCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = temp_.path();
    // The fixture's settings, as the program reads them from a file.
    std::ofstream(dir_ + "/settings.json") << dump_json(to_json(Value(*config::snapshot())));
    site.set("/b", page("Second page"));
    site.set("/empty", {200, "", {{"Content-Type", "text/html"}}, "<!-- no document -->"});
  }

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
    args.insert(args.begin(),
                {program_, "batch", "--config", dir_ + "/settings.json", "--out-dir", out_dir()});
    const std::string out = dir_ + "/stdout";
    const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const testing::ProgramRun run =
        testing::spawn_program(args, out_fd, dir_ + "/stderr", while_running, file_limit_);
    return {run.status, slurp(out), run.err, run.signal};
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
  const testing::TempFolder temp_{"batch_cmd"};
  std::string dir_;
  std::string program_ = SITEAUDIT_BIN;
  rlim_t file_limit_ = 0;  // bytes of each file the program writes (ulimit -f); 0: none
};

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
    const Lines fields = [&] {
      Lines f;
      std::istringstream in(out[i]);
      for (std::string field; std::getline(in, field, '\t');) f.push_back(field);
      return f;
    }();
    ASSERT_EQ(fields.size(), 4u) << out[i];
    EXPECT_EQ(fields[0], expected[i].outcome) << i;
    EXPECT_EQ(fields[1], expected[i].url) << i;
    // The last column says why an address did not complete.
    EXPECT_EQ(fields[3] == "-", fields[0] == "completed") << out[i];
    if (std::string(expected[i].report) == "-") {
      EXPECT_EQ(fields[2], "-") << i;
      continue;
    }
    const std::string name = fs::path(fields[2]).filename().string();
    EXPECT_TRUE(starts_with(name, expected[i].report)) << name;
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
  std::vector<std::string> keys;
  for (const auto& [key, value] : failed.items()) keys.push_back(key);
  EXPECT_EQ(keys, (Lines{"url", "outcome", "report", "pdf", "md5", "error"}));
  EXPECT_EQ(failed["url"], "http://nowhere.test/");
  EXPECT_EQ(failed["outcome"], "failed");
  for (const char* key : {"report", "pdf", "md5"}) EXPECT_TRUE(failed[key].is_null()) << key;
  EXPECT_FALSE(std::string(failed["error"]).empty());
  EXPECT_TRUE(done["error"].is_null());
  EXPECT_EQ(done["url"], site.url());
  EXPECT_EQ(done["outcome"], "completed");
  const std::string md5 = done["md5"];
  EXPECT_EQ(md5.size(), 32u);
  const std::string report = done["report"], pdf = done["pdf"];
  EXPECT_TRUE(ends_with(report, "/001-site.test--" + md5.substr(0, 8) + ".html")) << report;
  EXPECT_EQ(pdf, report.substr(0, report.size() - 5) + ".pdf");
  // The PDF holds the report's text.
  const std::string text_file = dir_ + "/report.txt";
  ASSERT_EQ(std::system(("pdftotext -enc UTF-8 " + testing::shell_word(pdf) + " " +
                         testing::shell_word(text_file))
                            .c_str()),
            0);
  const std::string text = slurp(text_file);
  for (const char* title : {"Basic SEO", "Analyse", "Links", "Stats", "Usability", "Tech"}) {
    EXPECT_NE(text.find(std::string(title) + "\n"), std::string::npos) << title;
  }
  EXPECT_NE(text.find("Meta description : A page for the audit tests"), std::string::npos);
}

// Each line that is not "completed" says why in its last column.
TEST_F(BatchCommandTest, WhatIsNoPageIsAParseErrorAndSaysWhy) {
  const std::string body = page("Typed").body;
  site.set("/doc.pdf", {200, "", {{"Content-Type", "application/pdf"}}, body});
  site.set("/notes.txt", {200, "", {{"Content-Type", "text/plain"}}, body});
  site.set("/untyped", {200, "", {}, body});
  site.set("/nothing", {200, "", {{"Content-Type", "text/html"}}, ""});
  site.set("/moved", {301, "", {{"Location", "/b"}}, ""});
  site.set("/drop", {.drop_connection = true});
  const Finished run =
      batch({site.url("/doc.pdf"), site.url("/notes.txt"), site.url("/untyped"),
             site.url("/nothing"), site.url("/moved"), site.url("/empty"), site.url("/drop")});
  EXPECT_EQ(run.status, 4) << run.err;
  const Lines out = lines_of(run.out);
  ASSERT_EQ(out.size(), 7u) << run.out;
  EXPECT_EQ(out[0],
            "parse error\t" + site.url("/doc.pdf") + "\t-\tthe reply is application/pdf, not HTML");
  EXPECT_EQ(out[1],
            "parse error\t" + site.url("/notes.txt") + "\t-\tthe reply is text/plain, not HTML");
  EXPECT_TRUE(starts_with(out[2], "completed\t" + site.url("/untyped") + "\t")) << out[2];
  EXPECT_TRUE(ends_with(out[2], "\t-")) << out[2];
  EXPECT_EQ(out[3], "parse error\t" + site.url("/nothing") + "\t-\tthe reply has an empty body");
  EXPECT_EQ(out[4], "parse error\t" + site.url("/moved") +
                        "\t-\tthe reply is a redirect (301) with an empty body, to " +
                        site.url("/b"));
  EXPECT_EQ(out[5], "parse error\t" + site.url("/empty") + "\t-\tthe body holds no HTML element");
  EXPECT_EQ(out[6], "failed\t" + site.url("/drop") +
                        "\t-\tno reply: the server closed the connection without answering");
  // The one report is the page without a Content-Type.
  const Lines files = report_files();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(starts_with(files[0], "003-site.test-untyped-")) << files[0];
}

TEST_F(BatchCommandTest, ExitStatuses) {
  std::ofstream(dir_ + "/broken.json") << "{not json";
  std::ofstream(dir_ + "/urls.txt") << "# two pages\n" << site.url() << "\n\n" << site.url("/b");
  std::ofstream(dir_ + "/junk.txt") << "<html><body>not a proxy</body></html>\n";
  std::ofstream(dir_ + "/comments.txt") << "# nothing yet\n\n  # later\n";
  // As some editors save a list: a byte-order mark first, or UTF-16.
  std::ofstream(dir_ + "/marked.txt") << "\xEF\xBB\xBF" << site.url() << "\n" << site.url("/b");
  std::ofstream(dir_ + "/utf16.txt", std::ios::binary)
      << std::string("\xFF\xFEh\0t\0t\0p\0:\0/\0/\0a\0\n\0", 20);
  std::ofstream(dir_ + "/escape.txt") << "proxy.test:3128\n\x1B[31mproxy.test:3129\n";
  // A program as a list: its first 256 KiB (with its debugging data it is
  // over the bound).
  std::ofstream(dir_ + "/program", std::ios::binary) << slurp(program_).substr(0, 256 << 10);
  struct {
    const char* name;
    Lines args;
    int status;
    size_t lines;
    std::string said = "";  // the start of standard error, when it matters
  } cases[] = {
      {"every address completed or unparsable", {"--urls", dir_ + "/urls.txt"}, 0, 2},
      {"a byte-order mark before the first address", {"--urls", dir_ + "/marked.txt"}, 0, 2},
      {"an address file in UTF-16",
       {"--urls", dir_ + "/utf16.txt"},
       64,
       0,
       "siteaudit: cannot read the address file " + dir_ +
           "/utf16.txt: it is in UTF-16; save it as UTF-8\n"},
      {"a program as the address file",
       {"--urls", dir_ + "/program"},
       64,
       0,
       "siteaudit: cannot read the address file " + dir_ +
           "/program: it is not a text file: line 1 holds a control character\n"},
      {"a proxy file with an escape on its second line",
       {"--proxies", dir_ + "/escape.txt", site.url()},
       78,
       0,
       "siteaudit: settings: cannot read the proxies file " + dir_ +
           "/escape.txt: it is not a text file: line 2 holds a control character\n"},
      {"an address file of comments only",
       {"--urls", dir_ + "/comments.txt"},
       64,
       0,
       "siteaudit: nothing to audit: the address file " + dir_ +
           "/comments.txt holds no address\nusage:"},
      {"a parse error is no failure", {site.url("/empty")}, 0, 1},
      {"a negative delay", {"--delay", "-1", site.url()}, 64, 0},
      {"no address", {"--json"}, 64, 0},
      {"an address file that cannot be read", {"--urls", dir_ + "/none.txt"}, 64, 0},
      {"settings that cannot be read", {"--config", dir_ + "/broken.json", site.url()}, 78, 0},
      {"a proxy file that cannot be read", {"--proxies", dir_ + "/none.txt", site.url()}, 78, 0},
      {"an address file without end", {"--urls", "/dev/zero"}, 64, 0},
      {"a proxy file without end", {"--proxies", "/dev/zero", site.url()}, 78, 0},
      {"a proxy file of junk", {"--proxies", dir_ + "/junk.txt", site.url()}, 78, 0},
  };
  for (const auto& c : cases) {
    const Finished run = batch(c.args);
    EXPECT_EQ(run.status, c.status) << c.name << "\n" << run.err;
    EXPECT_EQ(lines_of(run.out).size(), c.lines) << c.name << "\n" << run.out;
    EXPECT_TRUE(starts_with(run.err, c.said)) << c.name << "\n" << run.err;
  }
}

// A list as `find -print0` or `printf '%s\0'` writes it is read whatever
// its entries' lengths: one of one character has a zero byte on either side,
// as UTF-16 gives an ASCII character, but the file has no UTF-16 line end.
TEST_F(BatchCommandTest, AListWithNulLineEndsIsReadWithEntriesOfOneCharacter) {
  std::ofstream(dir_ + "/urls.txt", std::ios::binary)
      << site.url() << '\0' << "a" << '\0' << site.url("/b") << '\0';
  const Finished run = batch({"--urls", dir_ + "/urls.txt"});
  // The one-character entry is an address no name pin reaches: it fails
  // without a lookup, and the rest go on.
  EXPECT_EQ(run.status, 4) << run.err;
  const Lines out = lines_of(run.out);
  ASSERT_EQ(out.size(), 3u) << run.err;
  EXPECT_TRUE(starts_with(out[0], "completed\t" + site.url() + "\t")) << out[0];
  EXPECT_TRUE(starts_with(out[1], "failed\thttp://a/\t-\t")) << out[1];
  EXPECT_TRUE(starts_with(out[2], "completed\t" + site.url("/b") + "\t")) << out[2];
}

TEST_F(BatchCommandTest, WithoutItsPdfModuleOnlyAPdfRunIsRefused) {
  // The program installed without the module: a copy in a folder of its own.
  fs::create_directories(dir_ + "/bin");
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
  EXPECT_EQ(site.server.count("/b"), 0u);
  EXPECT_FALSE(fs::exists(out_dir()));

  const Finished plain = batch({site.url("/b")});
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(lines_of(plain.out).size(), 1u) << plain.out;
}

TEST_F(BatchCommandTest, ProxiesCarryThePagesAndAreNeverShown) {
  const std::string proxy = "http://alice:s3cret@" + site.server.host_port();
  std::ofstream(dir_ + "/proxies.txt") << "# the one proxy\n" << proxy << "\n";
  site.server.clear_log();
  const Finished run = batch({"--log", "--proxies", dir_ + "/proxies.txt", site.url("/b")});
  EXPECT_EQ(run.status, 0) << run.err;
  size_t proxied = 0;
  for (const auto& r : site.server.requests()) {
    if (r.target == site.url("/b")) {
      ++proxied;
      EXPECT_TRUE(r.has_header("Proxy-Authorization"));
    }
  }
  EXPECT_EQ(proxied, 1u);
  EXPECT_EQ((run.out + run.err).find("s3cret"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("INFO"), std::string::npos);  // --log writes the info lines
}

// A ":" or "@" after the host is no password: each address is listed, and
// its report names it, as written; only user information is masked, that
// of a proxy glued to the path by "," too, in the line and the file name.
TEST_F(BatchCommandTest, OnlyUserInformationIsMasked) {
  site.set("/repeat.html", page("Repeat"));
  site.set("/a,u:S3cr3t@proxy.test:3128", page("Glued"));
  const std::string host = "site.test:" + std::to_string(site.server.port());
  struct {
    std::string entry;
    const char* outcome;
    std::string shown;
  } cases[] = {
      {site.url("/repeat.html#:@"), "completed", site.url("/repeat.html#:@")},
      {site.url("/repeat.html#:let-@"), "completed", site.url("/repeat.html#:let-@")},
      {site.url("/repeat.html?x=a:b@c"), "completed", site.url("/repeat.html?x=a:b@c")},
      {"http://u:p@" + host + "/repeat.html?x=a:b@c#:@", "completed",
       "http://u:***@" + host + "/repeat.html?x=a:b@c#:@"},
      {"http://127.0.0.1:1/repeat.html?x=a:b@c#:@", "failed",
       "http://127.0.0.1:1/repeat.html?x=a:b@c#:@"},
      {site.url("/a,u:S3cr3t@proxy.test:3128"), "completed", site.url("/a,u:***@proxy.test:3128")},
  };
  Lines args = {"--json"};
  for (const auto& c : cases) args.push_back(c.entry);
  const Finished run = batch(args);
  const Lines out = lines_of(run.out);
  ASSERT_EQ(out.size(), std::size(cases)) << run.out << run.err;
  for (size_t i = 0; i < out.size(); ++i) {
    const auto json = nlohmann::ordered_json::parse(out[i]);
    EXPECT_EQ(json["outcome"], cases[i].outcome) << cases[i].entry;
    EXPECT_EQ(json["url"], cases[i].shown) << cases[i].entry;
    if (json["report"].is_null()) continue;
    EXPECT_TRUE(contains(slurp(json["report"]), "Audit of " + cases[i].shown + " on "))
        << cases[i].entry;
  }
  EXPECT_FALSE(contains(run.out + run.err, "u:p@"));
  EXPECT_FALSE(contains(run.out + run.err, "S3cr3t")) << run.out;
  for (const std::string& name : report_files()) EXPECT_FALSE(contains(name, "S3cr3t")) << name;
}

// An entry whose password's "/", "?", "#" or "\" ends the host part names no
// port: it fails before any fetch, as other entries that are no address,
// its password masked in each form of the lines; the list goes on.
TEST_F(BatchCommandTest, AnEntryWhosePasswordEndsTheHostPartFailsAndIsNeverShown) {
  const std::string host = "site.test:" + std::to_string(site.server.port());
  Lines entries;
  for (const char* cut : {"/", "?", "#", "\\"}) {
    entries.push_back("http://u:S3cr3tK" + std::string(cut) + "q@" + host + "/b");
  }
  entries.push_back("u:S3cr3tK/q@" + host + "/b");
  entries.push_back(site.url("/b"));
  for (const bool json : {false, true}) {
    Lines args = entries;
    if (json) args.insert(args.begin(), "--json");
    const Finished run = batch(args);
    EXPECT_EQ(run.status, 4) << run.err;
    const Lines out = lines_of(run.out);
    ASSERT_EQ(out.size(), entries.size()) << run.out;
    for (size_t i = 0; i + 1 < entries.size(); ++i) {
      const std::string masked =
          i + 2 == entries.size() ? "u:***@" + host + "/b" : "http://u:***@" + host + "/b";
      if (json) {
        const auto line = nlohmann::ordered_json::parse(out[i]);
        EXPECT_EQ(line["outcome"], "failed") << out[i];
        EXPECT_EQ(line["url"], masked) << out[i];
      } else {
        EXPECT_TRUE(starts_with(out[i], "failed\t" + masked + "\t-\t")) << out[i];
      }
    }
    EXPECT_TRUE(contains(out.back(), "completed")) << out.back();
    EXPECT_TRUE(contains(run.out + run.err, "a port that is not a number: http://u:***@" + host))
        << run.out << run.err;
    EXPECT_FALSE(contains(ascii_lower(run.out + run.err), "s3cr3tk")) << run.out << run.err;
  }
}

// A canonical written relative names the address it resolves to: the
// report of a page that names itself so has no hint to correct it.
TEST_F(BatchCommandTest, ARelativeCanonicalNamesTheAddressItResolvesTo) {
  struct {
    const char* path;
    const char* canonical;
    bool match;
  } cases[] = {
      {"/guide.html", "/guide.html", true},
      {"/docs/guide.html", "guide.html", true},
      {"/moved.html", "/guide.html", false},
  };
  Lines args = {"--json"};
  for (const auto& c : cases) {
    site.set(c.path,
             {200,
              "",
              {{"Content-Type", "text/html"}},
              std::string("<html><head><title>Guide</title><link rel=\"canonical\" href=\"") +
                  c.canonical + "\"></head><body><p>Words.</p></body></html>"});
    args.push_back(site.url(c.path));
  }
  const Finished run = batch(args);
  ASSERT_EQ(run.status, 0) << run.err;
  const Lines out = lines_of(run.out);
  ASSERT_EQ(out.size(), std::size(cases)) << run.out;
  for (size_t i = 0; i < out.size(); ++i) {
    const std::string report = slurp(nlohmann::ordered_json::parse(out[i])["report"]);
    EXPECT_EQ(contains(report, "not the same as target url"), !cases[i].match)
        << cases[i].canonical << " on " << cases[i].path;
  }
}

TEST_F(BatchCommandTest, DelayPausesAfterEachAuditedAddress) {
  const auto start = std::chrono::steady_clock::now();
  const Finished run = batch({"--delay", "1", site.url("/b"), site.url("/empty")});
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(run.status, 0) << run.err;
  // One pause after the report, one after the parse error.
  EXPECT_GE(took, std::chrono::seconds(2));
}

// The first interrupt ends the requests under way, whatever their limits,
// ends a pause, and skips the rest; every line is still printed.
TEST_F(BatchCommandTest, AnInterruptEndsTheAddressInHandAndSkipsTheRest) {
  // A page limit of a minute: only the interrupt can end the stalled fetch
  // within the bound below.
  std::ofstream(dir_ + "/settings.json")
      << dump_json(to_json(Value(config::overlay(*config::snapshot(), {{"HTTP_TIMEOUT", 60}}))));
  site.set("/stall", ScriptedReply{.body = "late", .stall_ms = 120000});
  site.set("/first", page("First page"));
  const auto wait_for = [](const std::function<bool()>& done) {
    for (int i = 0; i < 6000 && !done(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  };
  enum When { kFetching, kPausing };
  struct {
    const char* name;
    Lines options;
    int signal;
    When when;
    const char* first;    // the first address's path
    const char* outcome;  // its outcome
  } cases[] = {
      {"SIGINT while the first address is fetched", {}, SIGINT, kFetching, "/stall", "failed"},
      {"SIGTERM while the first address is fetched", {}, SIGTERM, kFetching, "/stall", "failed"},
      {"with --pdf", {"--pdf"}, SIGINT, kFetching, "/stall", "failed"},
      // The pause ends with the interrupt: no day's wait.
      {"SIGINT in a day-long pause", {"--delay", "86400"}, SIGINT, kPausing, "/first", "completed"},
      {"SIGTERM in a day-long pause",
       {"--delay", "86400"},
       SIGTERM,
       kPausing,
       "/first",
       "completed"},
  };
  for (const auto& c : cases) {
    site.server.clear_log();
    Lines args = c.options;
    for (const std::string& a :
         {std::string("--json"), site.url(c.first), site.url("/b"), site.url()}) {
      args.push_back(a);
    }
    std::chrono::steady_clock::time_point sent;
    const Finished run = batch(args, [&](pid_t pid) {
      if (c.when == kFetching) wait_for([&] { return site.server.count("/stall") > 0; });
      if (c.when == kPausing) wait_for([&] { return !slurp(dir_ + "/stdout").empty(); });
      sent = std::chrono::steady_clock::now();
      kill(pid, c.signal);
    });
    // Seconds, not the fetch's minute: generous for a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(10)) << c.name;
    EXPECT_EQ(run.status, 130) << c.name << "\n" << run.err;
    const Lines out = lines_of(run.out);
    ASSERT_EQ(out.size(), 3u) << c.name << "\n" << run.out;
    EXPECT_EQ(nlohmann::ordered_json::parse(out[0])["outcome"], c.outcome) << c.name;
    EXPECT_EQ(nlohmann::ordered_json::parse(out[1])["outcome"], "skipped") << c.name;
    EXPECT_EQ(nlohmann::ordered_json::parse(out[2])["url"], site.url()) << c.name;
    EXPECT_EQ(nlohmann::ordered_json::parse(out[2])["outcome"], "skipped") << c.name;
    EXPECT_EQ(site.server.count("/b"), 0u) << c.name;
    // One line says the batch stops; the skips are no errors.
    EXPECT_NE(run.err.find("siteaudit: interrupted: the batch is stopping"), std::string::npos)
        << c.name << "\n"
        << run.err;
    EXPECT_EQ(run.err.find("stop flag is True"), std::string::npos) << c.name << "\n" << run.err;
    if (c.when == kFetching) {
      EXPECT_NE(run.err.find("interrupted: the batch is stopping\n"), std::string::npos)
          << c.name << "\n"
          << run.err;
    }
  }
}

// An interrupt in the PDF step ends it: the address in hand fails with
// neither of its files written, no temporary file left, and status 130.
TEST_F(BatchCommandTest, AnInterruptInThePdfStepWritesNeitherFile) {
  std::ofstream(dir_ + "/settings.json")
      << dump_json(to_json(Value(config::overlay(*config::snapshot(), {{"HTTP_TIMEOUT", 60}}))));
  // A report of 20,000 links, whose PDF takes far longer than the interrupt
  // below takes to come.
  std::string links = "<html><head><title>Links</title></head><body>";
  for (int i = 0; i < 20000; ++i) links += "<a href=\"/p/" + std::to_string(i) + "\">x</a>";
  site.set("/links", {200, "", {{"Content-Type", "text/html"}}, links + "</body></html>"});
  site.set("/stall", ScriptedReply{.body = "late", .stall_ms = 120000});
  const Finished run =
      batch({"--pdf", "--quiet", site.url("/links"), site.url("/stall")}, [&](pid_t pid) {
        // The worker takes the next address once the report is handed to
        // the PDF step.
        for (int i = 0; i < 6000 && site.server.count("/stall") == 0; ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(pid, SIGINT);
      });
  EXPECT_EQ(run.status, 130) << run.err;
  EXPECT_EQ(lines_of(run.out),
            (Lines{"failed\t" + site.url("/links") +
                       "\t-\tthe report was not written: interrupted: the batch is stopping",
                   "failed\t" + site.url("/stall") + "\t-\tinterrupted: the batch is stopping"}));
  EXPECT_EQ(report_files(), Lines{});
}

// Watched from the start: an interrupt while a long list is still being
// read skips every entry, with its line, and ends with 130.
TEST_F(BatchCommandTest, AnInterruptWhileTheListIsReadSkipsEveryEntry) {
  // The list comes through a pipe, so the interrupt surely finds it half
  // read.
  const std::string list = dir_ + "/list";
  ASSERT_EQ(mkfifo(list.c_str(), 0600), 0);
  std::string text;
  constexpr size_t kEntries = 100000;
  for (size_t i = 0; i < kEntries; ++i) text += "t/" + std::to_string(i) + "\n";
  // A program that died would otherwise end this one by SIGPIPE.
  const auto old_pipe_action = signal(SIGPIPE, SIG_IGN);
  const Finished run = batch({"--urls", list, "--quiet"}, [&](pid_t pid) {
    int fd = -1;
    for (int i = 0; i < 6000 && fd < 0; ++i) {
      // No reader yet: ENXIO.
      fd = open(list.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GE(fd, 0);
    fcntl(fd, F_SETFL, 0);
    const auto write_all = [fd](std::string_view part) {
      while (!part.empty()) {
        const ssize_t n = write(fd, part.data(), part.size());
        if (n <= 0) return;
        part.remove_prefix(static_cast<size_t>(n));
      }
    };
    const size_t half = text.size() / 2;
    write_all(std::string_view(text).substr(0, half));
    kill(pid, SIGINT);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    write_all(std::string_view(text).substr(half));
    close(fd);
  });
  signal(SIGPIPE, old_pipe_action);
  EXPECT_EQ(run.status, 130) << run.err;
  const Lines out = lines_of(run.out);
  ASSERT_EQ(out.size(), kEntries);
  EXPECT_EQ(out.front(), "skipped\thttp://t/0\t-\tnot audited: the run was stopped first");
  EXPECT_EQ(out.back(), "skipped\thttp://t/99999\t-\tnot audited: the run was stopped first");
  EXPECT_EQ(site.server.requests().size(), 0u);
}

// The lines in hand are bounded: with a reader that does not read, an
// interrupt leaves every entry the run had not passed skipped, however many
// could fail at once, and with --quiet a refused entry's reason is in its
// line alone.
TEST_F(BatchCommandTest, AnInterruptWithAReaderThatDoesNotReadSkipsTheEntriesNotPassed) {
  const std::string list = dir_ + "/list";
  constexpr size_t kEntries = 20000;
  {
    std::ofstream file(list);
    for (size_t i = 0; i < kEntries; ++i) file << "ftp://site.test/" << i << "\n";
  }
  int out[2];
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  fcntl(out[0], F_SETPIPE_SZ, 4096);
  std::string got;
  const testing::ProgramRun run = testing::spawn_program(
      {program_, "batch", "--config", dir_ + "/settings.json", "--out-dir", out_dir(), "--quiet",
       "--urls", list},
      out[1], dir_ + "/stderr", [&](pid_t pid) {
        // Until the output has begun (the interrupt is watched by
        // then, however slowly the program started), has filled
        // the pipe and stands still.
        pollfd ready{out[0], POLLIN, 0};
        poll(&ready, 1, 60000);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        kill(pid, SIGINT);
        // Read once the interrupt is taken (its message written):
        // read before, on a loaded machine, the run goes on
        // writing lines until it takes it.
        for (int i = 0;
             i < 12000 && slurp(dir_ + "/stderr").find("interrupted") == std::string::npos; ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        char buffer[4096];
        ssize_t n;
        while ((n = read(out[0], buffer, sizeof buffer)) > 0) got.append(buffer, n);
      });
  close(out[0]);
  EXPECT_EQ(run.status, 130) << run.err;
  const Lines lines = lines_of(got);
  ASSERT_EQ(lines.size(), kEntries);
  size_t failed = 0;
  for (const std::string& line : lines) failed += starts_with(line, "failed\t") ? 1 : 0;
  // What the pipe held, the line being written and the one in hand.
  EXPECT_LT(failed, 200u);
  EXPECT_EQ(lines.back(),
            "skipped\tftp://site.test/19999\t-\tnot audited: the run was stopped first");
  EXPECT_EQ(run.err.find("failed:"), std::string::npos) << run.err.substr(0, 500);
}

TEST_F(BatchCommandTest, EveryEntryGoesThroughTheAddressRule) {
  const std::string port = std::to_string(site.server.port());
  struct {
    std::string entry;
    const char* outcome;
    std::string url;     // as the line shows it
    const char* reason;  // on standard error, "" for none
  } cases[] = {
      {"HTTP://SITE.TEST:" + port + "/b", "completed", site.url("/b"), ""},
      {"Https://Site.Test:" + port + "/b", "failed", "https://site.test:" + port + "/b", ""},
      {"site.test:" + port + "/b", "completed", site.url("/b"), ""},
      {"ftp://site.test/x", "failed", "ftp://site.test/x",
       "only http and https addresses are audited, not \"ftp:\""},
      {"file:///etc/passwd", "failed", "file:///etc/passwd",
       "only http and https addresses are audited, not \"file:\""},
      {" mailto:a@site.test ", "failed", "mailto:a@site.test",
       "only http and https addresses are audited, not \"mailto:\""},
      {"http:///nohost", "failed", "http:///nohost", "the address names no host"},
      // The rest of the list goes on.
      {site.url(), "completed", site.url(), ""},
  };
  Lines args = {"--json"};
  for (const auto& c : cases) args.push_back(c.entry);
  const Finished run = batch(args);
  EXPECT_EQ(run.status, 4) << run.err;
  const Lines out = lines_of(run.out);
  ASSERT_EQ(out.size(), std::size(cases)) << run.out;
  for (size_t i = 0; i < out.size(); ++i) {
    const auto line = nlohmann::ordered_json::parse(out[i]);
    EXPECT_EQ(line["outcome"], cases[i].outcome) << cases[i].entry;
    EXPECT_EQ(line["url"], cases[i].url) << cases[i].entry;
    const std::string said = "siteaudit: entry " + std::to_string(i + 1) + " failed: ";
    if (*cases[i].reason) {
      EXPECT_NE(run.err.find(said + cases[i].reason), std::string::npos) << run.err;
      // The line says it too.
      EXPECT_TRUE(starts_with(line["error"].get<std::string>(), cases[i].reason)) << out[i];
    } else {
      EXPECT_EQ(run.err.find(said), std::string::npos) << run.err;
    }
  }
}

// A report folder that cannot be one stops the run before any address is
// audited, with what is wrong with it: every address is skipped, its line
// saying why (an empty name is a usage error, no line).
TEST_F(BatchCommandTest, AReportFolderThatCannotBeOneSaysWhy) {
  fs::create_symlink(dir_ + "/nowhere", dir_ + "/dangling");
  std::ofstream(dir_ + "/file") << "not a folder";
  struct {
    const char* name;
    std::string out_dir;
    int status;
    std::string err;
    std::string why;  // the folder's fault, in each line; "" for no line
  } cases[] = {
      {"an empty name", "", 64, "siteaudit: --out-dir names no folder (an empty name)\nusage:", ""},
      {"a link to nothing", dir_ + "/dangling", 74, "",
       dir_ + "/dangling: a symbolic link to " + dir_ + "/nowhere, which does not exist"},
      {"a file", dir_ + "/file", 74, "", dir_ + "/file: Not a directory"},
      {"under a file", dir_ + "/file/sub", 74, "", dir_ + "/file/sub: Not a directory"},
  };
  for (const auto& c : cases) {
    site.server.clear_log();
    const Finished run = batch({"--out-dir", c.out_dir, site.url(), "ftp://site.test/x"});
    EXPECT_EQ(run.status, c.status) << c.name << "\n" << run.err;
    const std::string err = c.why.empty() ? c.err : "siteaudit: " + c.why + "\n";
    EXPECT_EQ(run.err.rfind(err, 0), 0u) << c.name << "\n" << run.err;
    Lines lines;
    for (const std::string& url : {site.url(), std::string("ftp://site.test/x")}) {
      if (!c.why.empty()) {
        lines.push_back("skipped\t" + url +
                        "\t-\tnot audited: the report folder cannot be made: " + c.why);
      }
    }
    EXPECT_EQ(lines_of(run.out), lines) << c.name;
    EXPECT_EQ(site.server.requests().size(), 0u) << c.name;
  }
  EXPECT_FALSE(fs::exists(dir_ + "/nowhere"));
}

TEST_F(BatchCommandTest, PdfRunNamesCharactersNoFontHasAndLeavesNoRuntimeFolder) {
  // Run as from cron: no XDG_RUNTIME_DIR, and a temporary folder to watch.
  const std::string tmp = dir_ + "/tmp";
  fs::create_directories(tmp);
  const std::string wrapper = dir_ + "/siteaudit.sh";
  std::ofstream(wrapper) << "#!/bin/sh\nunset XDG_RUNTIME_DIR\nTMPDIR=" << testing::shell_word(tmp)
                         << " exec " << testing::shell_word(program_) << " \"$@\"\n";
  fs::permissions(wrapper, fs::perms::owner_all);
  program_ = wrapper;
  // A code point of an unassigned plane, which no font maps (whatever fonts
  // the machine has), in the title, the page text and the report's values.
  site.set("/odd", page("Odd \xf1\x80\x80\x80 page"));
  const Finished run = batch({"--pdf", site.url("/odd"), site.url("/b")});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(lines_of(run.err),
            Lines{"siteaudit: warning: no installed font shows these characters of the PDF of " +
                  site.url("/odd") + " (empty boxes there, missing from its text): U+40000"});
  EXPECT_TRUE(fs::is_empty(tmp));
}

// Ends that run no destructors still remove the PDF step's private runtime
// folder, whenever the second interrupt comes: while the run stops, or once
// it has printed its lines and is ending; a hang-up ends the run as an
// interrupt does.
TEST_F(BatchCommandTest, NoRuntimeFolderLeftWhenASecondInterruptOrAnAbortEndsTheRun) {
  // Run as from cron: no XDG_RUNTIME_DIR, and a temporary folder to watch.
  const std::string tmp = dir_ + "/tmp";
  const std::string wrapper = dir_ + "/siteaudit.sh";
  std::ofstream(wrapper) << "#!/bin/sh\nunset XDG_RUNTIME_DIR\nulimit -c 0\nTMPDIR="
                         << testing::shell_word(tmp) << " exec " << testing::shell_word(program_)
                         << " \"$@\"\n";
  fs::permissions(wrapper, fs::perms::owner_all);
  program_ = wrapper;
  // A report of 20,000 links, whose PDF is under way when the next address
  // is fetched; its end, once stopped, frees what the report held.
  std::string links = "<html><head><title>Links</title></head><body>";
  for (int i = 0; i < 20000; ++i) links += "<a href=\"/p/" + std::to_string(i) + "\">x</a>";
  site.set("/links", {200, "", {{"Content-Type", "text/html"}}, links + "</body></html>"});
  site.set("/stalled", ScriptedReply{.body = "late", .stall_ms = 120000});
  enum When {
    kTaken,   // once the first is taken (its message written)
    kPrinted  // once every outcome line is printed: the run is ending
  };
  struct {
    const char* name;
    std::vector<int> signals;
    When second;
    int status;  // -1: ended by the last signal
  } cases[] = {
      {"a second interrupt", {SIGINT, SIGINT}, kTaken, -1},
      {"a terminate after a hang-up", {SIGHUP, SIGTERM}, kTaken, -1},
      {"an abort", {SIGABRT}, kTaken, -1},
      // A closed terminal is an interrupt: the run ends as for SIGINT.
      {"a hang-up", {SIGHUP}, kTaken, 130},
      {"a terminate after a hang-up, the lines printed", {SIGHUP, SIGTERM}, kPrinted, -1},
      {"a hang-up after a terminate, the lines printed", {SIGTERM, SIGHUP}, kPrinted, -1},
      {"a second interrupt, the lines printed", {SIGINT, SIGINT}, kPrinted, -1},
  };
  for (const auto& c : cases) {
    fs::remove_all(tmp);
    fs::create_directories(tmp);
    site.server.clear_log();
    bool made = false;
    bool ending = false;  // every line was printed when the last signal was sent
    const Finished run =
        batch({"--pdf", "--quiet", site.url("/links"), site.url("/stalled")}, [&](pid_t pid) {
          // The worker takes the next address once the report is handed to
          // the PDF step, whose application is made before any fetch.
          for (int i = 0; i < 6000 && site.server.count("/stalled") == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
          made = !fs::is_empty(tmp);
          kill(pid, c.signals[0]);
          if (c.signals.size() < 2) return;
          // Sent before the first is taken, on a loaded machine, the second
          // would be pending with the first and both would count as one.
          const auto waited = std::chrono::steady_clock::now();
          while (std::chrono::steady_clock::now() - waited < std::chrono::seconds(60)) {
            if (c.second == kTaken && contains(slurp(dir_ + "/stderr"), "interrupted")) break;
            // Read without a pause, only yielding: the end of the run is
            // short.
            if (c.second == kPrinted && lines_of(slurp(dir_ + "/stdout")).size() == 2) break;
            if (c.second == kTaken) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            std::this_thread::yield();
          }
          // Held still while the last signal is sent, so what it had printed
          // by then is known: it may not print or end in between.
          kill(pid, SIGSTOP);
          siginfo_t held{};
          waitid(P_PID, pid, &held, WSTOPPED | WEXITED | WNOWAIT);
          ending = lines_of(slurp(dir_ + "/stdout")).size() == 2;
          // To the main thread: sent to the process while it is held, the
          // signal would go to whichever thread runs first, and a worker
          // asleep in Qt may hold it (under the race checker, till the end).
          tgkill(pid, pid, c.signals[1]);
          kill(pid, SIGCONT);
        });
    EXPECT_TRUE(made) << c.name << ": no runtime folder to watch";
    if (c.status != -1) {
      EXPECT_EQ(run.status, c.status) << c.name << "\n" << run.err;
    } else if (!(ending && run.status == 130)) {
      // A run that had printed every line when the last signal came (a
      // loaded machine can let it end after the first alone) may end as
      // interrupted; any other ends by the last signal.
      EXPECT_EQ(run.signal, c.signals.back())
          << c.name << " (status " << run.status << ", lines printed " << ending << ")\n"
          << run.err;
    }
    if (run.status == 130 || c.second == kPrinted) {
      EXPECT_EQ(
          lines_of(run.out),
          (Lines{"failed\t" + site.url("/links") +
                     "\t-\tthe report was not written: interrupted: the batch is stopping",
                 "failed\t" + site.url("/stalled") + "\t-\tinterrupted: the batch is stopping"}))
          << c.name;
    }
    Lines left;
    for (const auto& entry : fs::directory_iterator(tmp)) left.push_back(entry.path().filename());
    EXPECT_EQ(left, Lines{}) << c.name;
  }
}

TEST_F(BatchCommandTest, AReportThatCannotBeWrittenStopsTheRun) {
  // Every file the program writes limited to 4 KiB, as `ulimit -f` sets it
  // for a program a user starts: a report's write fails as on a full disk,
  // while the outcome lines still fit.
  file_limit_ = 4096;
  site.set("/c", page("Third page"));
  site.set("/d", page("Fourth page"));
  const Finished run = batch({"--quiet", site.url("/b"), site.url("/c"), site.url("/d")});
  EXPECT_EQ(run.status, 74) << run.err;
  const Lines err = lines_of(run.err);
  ASSERT_EQ(err.size(), 1u) << run.err;
  EXPECT_EQ(err[0].rfind("siteaudit: " + out_dir() + "/001-", 0), 0u) << err[0];
  EXPECT_NE(err[0].find(".html: File too large"), std::string::npos) << err[0];
  // The address whose report failed, then those the stop left.
  Lines outcomes;
  for (const std::string& line : lines_of(run.out))
    outcomes.push_back(line.substr(0, line.find('\t')));
  EXPECT_EQ(outcomes, (Lines{"failed", "skipped", "skipped"})) << run.out;
  EXPECT_EQ(report_files(), Lines{});
  EXPECT_EQ(site.server.count("/d"), 0u) << "the work went on";
}

// A report name that is already a symbolic link or a FIFO is not replaced:
// the link is followed and kept, the FIFO's reader gets the report; with
// --pdf, the PDF's name follows the same rule.
TEST_F(BatchCommandTest, AReportNameThatIsNoRegularFileIsNotReplaced) {
  // The names the reports take, from a first run.
  const Finished first = batch({"--pdf", site.url("/b")});
  ASSERT_EQ(first.status, 0) << first.err;
  const Lines names = report_files();
  ASSERT_EQ(names.size(), 2u) << first.out;
  const std::string html = out_dir() + "/" + names[0], pdf = out_dir() + "/" + names[1];
  struct {
    const char* name;
    bool pdf;
    const char* html_is;  // "link" or "fifo"
    bool pdf_link;        // the PDF's name a link
  } cases[] = {
      {"the report a link", false, "link", false},
      {"the report a FIFO with a reader", false, "fifo", false},
      {"the report and its PDF links", true, "link", true},
      {"the report a FIFO, its PDF a link", true, "fifo", true},
  };
  for (const auto& c : cases) {
    for (const std::string& path : {html, pdf, dir_ + "/kept.html", dir_ + "/kept.pdf"}) {
      fs::remove(path);
    }
    std::optional<testing::FifoReader> fifo;
    if (std::string(c.html_is) == "fifo") {
      fifo.emplace(html);
    } else {
      fs::create_symlink(dir_ + "/kept.html", html);
    }
    if (c.pdf_link) fs::create_symlink(dir_ + "/kept.pdf", pdf);
    Lines args = {site.url("/b")};
    if (c.pdf) args.insert(args.begin(), "--pdf");
    const Finished run = batch(args);
    EXPECT_EQ(run.status, 0) << c.name << "\n" << run.err;
    EXPECT_EQ(fs::symlink_status(html).type(), fifo ? fs::file_type::fifo : fs::file_type::symlink)
        << c.name;
    const std::string report = fifo ? fifo->received() : slurp(dir_ + "/kept.html");
    EXPECT_TRUE(starts_with(report, "<meta charset=\"utf-8\">\n<p class=\"audited\">Audit of " +
                                        site.url("/b") + " on "))
        << c.name << ": " << report.substr(0, 200);
    if (c.pdf_link) {
      EXPECT_TRUE(fs::is_symlink(pdf)) << c.name;
      EXPECT_TRUE(starts_with(slurp(dir_ + "/kept.pdf"), "%PDF")) << c.name;
    }
    EXPECT_EQ(report_files(), c.pdf ? names : Lines{names[0]})
        << c.name << ": temporary files left";
  }
}

// The entry a failed write cuts short is told why: the write, not an
// interrupt that never came.
TEST_F(BatchCommandTest, AnEntryCutShortByAFailedWriteSaysWhichWriteFailed) {
  std::ofstream(dir_ + "/settings.json")
      << dump_json(to_json(Value(config::overlay(*config::snapshot(), {{"HTTP_TIMEOUT", 60}}))));
  // A report of 20,000 links: its PDF takes long enough for the worker to
  // take the next address, whose fetch stalls, before the report's write
  // fails at the file-size limit.
  file_limit_ = 4096;
  std::string links = "<html><head><title>Links</title></head><body>";
  for (int i = 0; i < 20000; ++i) links += "<a href=\"/p/" + std::to_string(i) + "\">x</a>";
  site.set("/links", {200, "", {{"Content-Type", "text/html"}}, links + "</body></html>"});
  site.set("/stall", ScriptedReply{.body = "late", .stall_ms = 120000});
  const Finished run = batch({"--pdf", site.url("/links"), site.url("/stall")});
  EXPECT_EQ(run.status, 74) << run.err;
  const Lines out = lines_of(run.out);
  ASSERT_EQ(out.size(), 2u) << run.out;
  EXPECT_TRUE(starts_with(out[1], "skipped\t" + site.url("/stall") + "\t")) << out[1];
  EXPECT_EQ(site.server.count("/stall"), 1u);
  // The log's line on the stalled fetch names the failed write.
  const std::string said =
      "bulkProbe - Error during fetching url, , stopped by a failed write: " + out_dir() +
      "/001-site.test-links-";
  EXPECT_TRUE(contains(run.err, said)) << run.err;
  EXPECT_TRUE(contains(run.err, ": File too large\n")) << run.err;
  EXPECT_FALSE(contains(run.err, "interrupted")) << run.err;
}

// A thread the system refuses (a task limit) ends the batch at once with
// 71 and the system's reason; a refused worker leaves every address
// skipped, its line printed. Before, the batch waited forever for its
// worker.
TEST_F(BatchCommandTest, AThreadThatCannotStartEndsTheRunWithTheSystemsReason) {
  const std::string why = "could not start: Resource temporarily unavailable";
  struct {
    const char* name;
    std::string prefix;  // how the threads are refused
    std::string err;
    Lines lines;
  } cases[] = {
      {"the worker",
       testing::refusing_threads("libQt6Core"),
       "siteaudit: the batch worker " + why + "\n",
       {"skipped\t" + site.url() + "\t-\tnot audited: the batch worker " + why,
        "skipped\t" + site.url("/b") + "\t-\tnot audited: the batch worker " + why}},
      {"the interrupt watch",
       testing::refusing_threads("libstdc++"),
       "siteaudit: the thread that watches for interrupts " + why + "\n",
       {}},
      {"every thread, under a real task limit",
       "",
       "siteaudit: the thread that watches for interrupts " + why + "\n",
       {}},
  };
  fs::permissions(dir_, fs::perms::others_exec, fs::perm_options::add);
  for (auto& c : cases) {
    if (c.prefix.empty()) {
      // A user the kernel holds to the limit, with no room for a thread.
      const testing::TaskLimit limit =
          testing::task_limit(1, SITEAUDIT_BIN, {dir_ + "/settings.json"});
      if (!limit.skip_reason.empty()) {
        std::cout << c.name << " skipped: " << limit.skip_reason << "\n";
        continue;
      }
      c.prefix = "timeout -k 10 120 " + limit.prefix;
    } else {
      c.prefix += "timeout -k 10 120 ";
    }
    site.server.clear_log();
    const testing::ProgramRun run =
        testing::run_program(c.prefix + testing::shell_word(SITEAUDIT_BIN) + " batch --config " +
                                 testing::shell_word(dir_ + "/settings.json") + " --out-dir " +
                                 testing::shell_word(dir_ + "/out-" + std::to_string(&c - cases)) +
                                 " " + site.url() + " " + site.url("/b"),
                             dir_ + "/stderr");
    EXPECT_EQ(run.status, 71) << c.name << "\n" << run.err;
    EXPECT_NE(run.err.find(c.err), std::string::npos) << c.name << "\n" << run.err;
    EXPECT_EQ(run.err.find("QThread"), std::string::npos) << c.name << "\n" << run.err;
    EXPECT_EQ(lines_of(run.out), c.lines) << c.name;
    EXPECT_EQ(site.server.requests().size(), 0u) << c.name;
  }
}

}  // namespace
}  // namespace audit::host
