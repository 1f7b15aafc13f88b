// Peak resident memory of one whole `siteaudit page` run (fetch, audit, JSON
// and HTML report written) per MB of page, on pages served on loopback: the
// generated page and the crafted <base href> page that once took 2.3 GB.
// Goal: at most 40 MB per MB of page above a fixed base of 64 MB.
// Also the time of the crafted keyword page (a title of some 41,000 words).
// Usage: audit_memory SITEAUDIT_BINARY [PAGE-NUMBER]
// With AUDIT_MEMORY_WRAP="heaptrack -o FILE" (words split at blanks) the
// program runs under that tool, to see where the peak goes.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/child_run.h"
#include "bench/pages.h"
#include "tests/support/test_server.h"

namespace {

using audit::testing::ScriptedReply;
using audit::testing::TestServer;

// Runs the program (under AUDIT_MEMORY_WRAP's tool when set) and returns its
// exit status, its own peak RSS and time.
audit::bench::ChildRun run(std::vector<std::string> args) {
  if (const char* wrap = std::getenv("AUDIT_MEMORY_WRAP")) {
    std::vector<std::string> words;
    std::string word;
    for (const char* c = wrap;; ++c) {
      if (*c == ' ' || *c == '\0') {
        if (!word.empty()) words.push_back(word);
        word.clear();
        if (*c == '\0') break;
      } else {
        word += *c;
      }
    }
    args.insert(args.begin(), words.begin(), words.end());
  }
  return audit::bench::run_child(std::move(args));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: %s SITEAUDIT_BINARY [PAGE-NUMBER]\n", argv[0]);
    return 2;
  }
  namespace bench = audit::bench;
  struct Page {
    const char* name;
    std::string html;
  } pages[] = {
      {"empty page (the base)", "<html><body></body></html>"},
      {"generated 1 MB", bench::generate_page(1)},
      {"generated 4 MB", bench::generate_page(4)},
      {"crafted base-href 310 KB", bench::generate_base_href_page(310 * 1000)},
      {"crafted base-href 1.5 MB", bench::generate_base_href_page(1500 * 1000)},
      {"crafted keyword 1.2 MB", bench::crafted_keyword_page(1200 * 1000)},
  };
  TestServer server({.keep_log = false});
  const std::string dir = "/tmp/audit_memory." + std::to_string(getpid());
  const std::string settings = dir + ".json";
  std::ofstream(settings) << "{\"RESOLVE\": [\"" << server.resolve("site.test") << "\", \""
                          << server.resolve("www.site.test") << "\"], \"RESOLVE_ONLY\": true}";
  std::printf("%-28s %9s %9s %9s %12s\n", "page", "MB", "peak MB", "seconds", "MB/MB > 64");
  for (size_t i = 0; i < std::size(pages); ++i) {
    if (argc == 3 && std::to_string(i) != argv[2]) continue;
    const std::string path = "/p" + std::to_string(i);
    server.route(path, ScriptedReply{.headers = {{"Content-Type", "text/html; charset=utf-8"}},
                                     .body = pages[i].html});
    const std::string url = "http://site.test:" + std::to_string(server.port()) + path;
    const audit::bench::ChildRun r =
        run({argv[1], "page", "--json", "--config", settings, "--report", dir + ".html", url});
    const double mb = static_cast<double>(pages[i].html.size()) / (1 << 20);
    const double above = r.peak_mb > 64 ? (r.peak_mb - 64) / mb : 0;
    std::printf("%-28s %9.2f %9.1f %9.2f %12.1f%s\n", pages[i].name, mb, r.peak_mb, r.seconds,
                i == 0 ? 0.0 : above, r.status == 0 ? "" : "  (exit status not 0)");
  }
  std::remove(settings.c_str());
  std::remove((dir + ".html").c_str());
  return 0;
}
