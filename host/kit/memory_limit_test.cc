// Under an address-space limit (ulimit -v, as shared hosts and batch
// schedulers set one) allocations fail part-way through a page. Each
// command then either audits the page whole or fails it with "out of
// memory": never a shorter page, never an abort.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "config/config.h"
#include "host/kit/render.h"
#include "pageProbe/testing/fixture_site.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_folder.h"

namespace audit::host {
namespace {

using testing::FixtureSite;
using testing::ScriptedReply;
using Args = std::vector<std::string>;
using Json = nlohmann::json;

constexpr size_t kMiB = size_t{1} << 20;
// Its words (and the title's one): 4 MB, whose tree, text and lists take
// some 60 MB more than the program needs for a small page.
constexpr int kWords = 600000;
// Bytes of address space for a run that is not limited: the tree arenas
// then reserve nothing, as under every limit of the sweep.
constexpr size_t kRoomy = size_t{4} << 30;

std::string words_page(int words) {
  std::string page = "<html><head><title>Big</title></head><body><p>";
  page.reserve(page.size() + 7 * static_cast<size_t>(words) + 32);
  for (int i = 0; i < words; ++i) page += "word12 ";
  return page + "</p></body></html>";
}

// How one run under a limit ended.
struct Verdict {
  bool whole = false;          // audited whole: the full word count
  bool out_of_memory = false;  // failed with "out of memory"
  std::string wrong;           // anything else, said
};

class MemoryLimitTest : public ::testing::Test {
 protected:
  void SetUp() override {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve terabytes of address space: no address-space limit "
                    "leaves the program room to start";
#endif
    site.set("/big", html(words_page(kWords)));
    site.set("/small", html("<html><head><title>Small</title></head><body><p>a few words here"
                            "</p></body></html>"));
    std::ofstream(config()) << dump_json(to_json(Value(*config::snapshot())));
  }

  static ScriptedReply html(std::string body) {
    return ScriptedReply{200, "", {{"Content-Type", "text/html"}}, std::move(body)};
  }

  std::string config() const { return dir / "settings.json"; }

  // Runs the program with `args` under an address-space limit of `limit`
  // bytes; `peak`, when given, gets the most address space it held.
  testing::ProgramRun run(const Args& args, size_t limit, size_t* peak = nullptr) {
    Args command = {"/bin/sh",
                    "-c",
                    "ulimit -v \"$1\" && shift && exec \"$@\"",
                    "sh",
                    std::to_string(limit / 1024),
                    SITEAUDIT_BIN};
    command.insert(command.end(), args.begin(), args.end());
    const std::string out_path = dir / "out";
    const int out_fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const auto watch = [peak](pid_t pid) {
      if (peak != nullptr) *peak = peak_of(pid);
    };
    testing::ProgramRun ran = testing::spawn_program(command, out_fd, dir / "err", watch);
    ran.out = testing::slurp(out_path);
    return ran;
  }

  // The most address space the process held (VmPeak), read until it ends:
  // the last reading, that of the program the process runs last (those
  // before may be of the process it was forked from).
  static size_t peak_of(pid_t pid) {
    const std::string proc = "/proc/" + std::to_string(pid);
    size_t peak = 0;
    for (;;) {
      std::string state;
      std::ifstream(proc + "/stat") >> state >> state >> state;
      if (state.empty() || state == "Z") return peak;
      std::ifstream status(proc + "/status");
      for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmPeak:", 0) == 0) peak = std::stoul(line.substr(7)) * 1024;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  // Runs `args` under limits from a little above what the program takes
  // for the small page (`small_args`) upward, a page's bytes apart, until
  // three runs in a row audit the page whole. Every run must audit it
  // whole or fail it for memory; at least one of each.
  void sweep(const Args& args, const Args& small_args,
             const std::function<Verdict(const testing::ProgramRun&)>& judge) {
    size_t base = 0;
    const testing::ProgramRun small = run(small_args, kRoomy, &base);
    ASSERT_EQ(small.status, 0) << small.err;
    ASSERT_GT(base, 0u);
    const Verdict roomy = judge(run(args, kRoomy));
    ASSERT_TRUE(roomy.whole) << roomy.wrong;
    const size_t step = words_page(kWords).size();
    int whole = 0, out_of_memory = 0, whole_in_a_row = 0;
    for (size_t limit = base + 8 * kMiB; whole_in_a_row < 3 && limit < base + 64 * step;
         limit += step) {
      const testing::ProgramRun ran = run(args, limit);
      const Verdict v = judge(ran);
      const std::string at = "at " + std::to_string(limit / kMiB) + " MiB (the small page took " +
                             std::to_string(base / kMiB) + "): ";
      EXPECT_TRUE(v.wrong.empty())
          << at << v.wrong << "\nstatus " << ran.status << ", signal " << ran.signal << "\n"
          << ran.err;
      whole += v.whole;
      out_of_memory += v.out_of_memory;
      whole_in_a_row = v.whole ? whole_in_a_row + 1 : 0;
    }
    EXPECT_GT(out_of_memory, 0) << "no limit made an allocation fail";
    EXPECT_GT(whole, 0) << "no limit left room for the page";
  }

  FixtureSite site;
  const testing::TempFolder dir{"memory_limit"};
};

std::string said(const testing::ProgramRun& ran) {
  return "status " + std::to_string(ran.status) + ", signal " + std::to_string(ran.signal) +
         ", output: " + ran.out.substr(0, 300);
}

// The report too is written whole, or not at all.
TEST_F(MemoryLimitTest, PageAuditsThePageWholeOrFailsWithOutOfMemory) {
  const std::string report = dir / "report.html";
  const auto page = [&](const std::string& path) {
    return Args{"page", "--json", "--config", config(), "--report", report, site.url(path)};
  };
  sweep(page("/big"), page("/small"), [&](const testing::ProgramRun& ran) {
    Verdict v;
    const Json json = Json::parse(ran.out, nullptr, false);
    const bool reported = std::filesystem::remove(report);
    if (json.is_discarded()) {
      v.wrong = "no JSON object: " + said(ran);
    } else if (ran.status == 0 && json["outcome"] == "done" && reported) {
      v.whole = json["sections"]["analyse"]["Words count"] == kWords + 1;
      if (!v.whole) v.wrong = "a shorter page: " + json["sections"]["analyse"].dump();
    } else if (ran.status == 4 && json["outcome"] == "failed" && json["error"] == "out of memory" &&
               ran.err.find(": out of memory") != std::string::npos && !reported) {
      v.out_of_memory = true;
    } else {
      v.wrong = said(ran) + (reported ? ", a report written" : ", no report");
    }
    return v;
  });
}

TEST_F(MemoryLimitTest, CrawlMeasuresThePageWholeOrGivesItsLineTheError) {
  const auto crawl = [&](const std::string& path) {
    return Args{"crawl", "--config", config(), "--quiet", "--threads", "1", site.url(path)};
  };
  sweep(crawl("/big"), crawl("/small"), [](const testing::ProgramRun& ran) {
    Verdict v;
    const Json line = Json::parse(ran.out, nullptr, false);
    if (line.is_discarded()) {
      v.wrong = "not one JSON line: " + said(ran);
    } else if (ran.status == 0 && line["status"] == "completed") {
      v.whole = line["record"]["Words count"] == kWords + 1;
      if (!v.whole) v.wrong = "a shorter page: " + line["record"].dump();
    } else if ((ran.status == 0 && line["status"] == "err") ||
               (ran.status == 2 && line["status"] == "no reply")) {
      v.out_of_memory = line["error"] == "out of memory";
      if (!v.out_of_memory) v.wrong = "another error: " + line.dump();
    } else {
      v.wrong = said(ran);
    }
    return v;
  });
}

TEST_F(MemoryLimitTest, BatchReportsThePageWholeOrFailsItsEntryAndGoesOn) {
  const auto batch = [&](const Args& paths) {
    Args args = {"batch", "--json", "--quiet", "--config", config(), "--out-dir", dir / "reports"};
    for (const std::string& path : paths) args.push_back(site.url(path));
    return args;
  };
  // The report's word count, as the report shows it.
  const auto words_in = [](const std::string& report) {
    std::smatch m;
    const std::string text = testing::slurp(report);
    return std::regex_search(text, m, std::regex("Words count : ([0-9]+)")) ? std::stol(m[1]) : -1L;
  };
  sweep(batch({"/big", "/small"}), batch({"/small"}), [&](const testing::ProgramRun& ran) {
    Verdict v;
    const auto lines = testing::lines_of(ran.out);
    if (lines.size() != 2 || (ran.status != 0 && ran.status != 4)) {
      v.wrong = "not two outcome lines: " + said(ran);
      return v;
    }
    // The page after a failed one is audited all the same.
    for (size_t i = 0; i < lines.size(); ++i) {
      const Json line = Json::parse(lines[i], nullptr, false);
      const long words = i == 0 ? kWords + 1 : 5;
      if (line.is_discarded()) {
        v.wrong = "no JSON line: " + lines[i];
      } else if (line["outcome"] == "completed") {
        const long got = words_in(line["report"]);
        if (got != words) v.wrong = "a shorter page: " + std::to_string(got) + " words";
        if (i == 0) v.whole = got == words;
      } else if (line["outcome"] == "failed" && line["error"].is_string() &&
                 line["error"].get<std::string>().find("out of memory") != std::string::npos) {
        if (i == 0) v.out_of_memory = true;
      } else {
        v.wrong = "another outcome: " + line.dump();
      }
    }
    return v;
  });
}

}  // namespace
}  // namespace audit::host
