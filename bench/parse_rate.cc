// The ceiling of a crawl: how many pages per second libxml2 alone parses,
// on the same pages the crawl benchmark serves. Every *.html file under
// the given directories (symbolic links followed) is read into memory
// first, then each is parsed as the scraper parses a page (the charset
// chosen, decoded to UTF-8, htmlReadMemory with the scraper's options) and
// freed, on THREADS threads (default one), each parsing every page.
// Usage: parse_rate [--threads N] [--bare] [--arena] DIR...
//   --bare: htmlReadMemory alone, on bytes taken as UTF-8
//   --arena: as the crawl parses (the crawl's elements only, each tree in a
//            TreeArena); prints the arena's bytes per page byte
#include <libxml/HTMLparser.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "scraper/page_model.h"
#include "scraper/tree_arena.h"

namespace {

std::vector<std::string> read_pages(const std::vector<std::string>& dirs) {
  namespace fs = std::filesystem;
  std::vector<std::string> pages;
  for (const std::string& dir : dirs) {
    for (const auto& entry :
         fs::recursive_directory_iterator(dir, fs::directory_options::follow_directory_symlink)) {
      if (!entry.is_regular_file() || entry.path().extension() != ".html") continue;
      std::ifstream in(entry.path(), std::ios::binary);
      pages.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  return pages;
}

size_t parse(const std::string& page, bool bare,
             audit::page::TreeElements elements = audit::page::TreeElements::kAll) {
  if (!bare) return audit::page::parse_html(page, std::nullopt, elements) != nullptr ? 1 : 0;
  xmlDoc* doc = htmlReadMemory(page.data(), static_cast<int>(page.size()), nullptr, "UTF-8",
                               audit::page::kHtmlParseOptions);
  const size_t found = doc != nullptr ? 1 : 0;
  xmlFreeDoc(doc);
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  int threads = 1;
  bool bare = false;
  bool arena = false;
  std::vector<std::string> dirs;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--threads" && i + 1 < argc) {
      threads = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--bare") {
      bare = true;
    } else if (arg == "--arena") {
      arena = true;
    } else {
      dirs.emplace_back(arg);
    }
  }
  if (dirs.empty()) {
    std::fprintf(stderr, "usage: %s [--threads N] [--bare] [--arena] DIR...\n", argv[0]);
    return 2;
  }
  const std::vector<std::string> pages = read_pages(dirs);
  size_t bytes = 0;
  for (const std::string& page : pages) bytes += page.size();
  audit::page::ensure_xml_init();
  std::atomic<size_t> parsed{0};
  std::atomic<size_t> arena_bytes{0};
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      size_t found = 0, used = 0;
      audit::page::TreeArena trees;
      for (const std::string& page : pages) {
        if (!arena) {
          found += parse(page, bare);
          continue;
        }
        audit::page::TreeArena::Scope scope(trees);
        found += parse(page, bare, audit::page::TreeElements::kCrawl);
        used += trees.used();
      }
      parsed += found;
      arena_bytes += used;
    });
  }
  for (std::thread& w : workers) w.join();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double total = static_cast<double>(pages.size()) * threads;
  std::printf(
      "%zu pages (%.1f MB), %d thread(s), %zu parsed: %.2f s, %.0f pages/s, %.0f pages/s "
      "per thread, %.1f MB/s\n",
      pages.size(), static_cast<double>(bytes) / 1e6, threads, parsed.load(), seconds,
      total / seconds, total / seconds / threads,
      static_cast<double>(bytes) * threads / 1e6 / seconds);
  if (arena) {
    std::printf("arena: %.1f bytes per page byte\n",
                static_cast<double>(arena_bytes) / static_cast<double>(bytes) / threads);
  }
  return 0;
}
