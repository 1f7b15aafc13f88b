// Parse time per MB of pages built to hurt the parser, at 1, 4 and 15 MB:
// one element with many attributes, one long attribute value, many lines,
// deep nesting, one long text, unclosed elements closed by an ancestor,
// processing instructions, comments, repeated attributes, a legacy
// guestbook of unclosed elements and stray end tags. Each page is parsed as
// a page audit parses it (the whole tree) and as a crawl worker does (the
// crawl's elements, in a tree arena, whose bytes per MB of page are shown).
// A time per MB that grows with the page is a cost that is not linear in
// its bytes.
// Usage: page_shapes [MB...]   (default: 1 4 15)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "scraper/page_model.h"
#include "scraper/tree_arena.h"

namespace {

// `unit` repeated to `bytes` between `head` and `tail`.
std::string repeated(const std::string& head, const std::string& unit, const std::string& tail,
                     size_t bytes) {
  std::string page = head;
  page.reserve(bytes + tail.size() + unit.size());
  while (page.size() < bytes) page += unit;
  return page + tail;
}

// Distinct attribute names (a repeated one is dropped early, at no cost).
std::string many_attributes(size_t bytes) {
  std::string page = "<html><body><p";
  page.reserve(bytes + 64);
  for (size_t i = 0; page.size() < bytes; ++i) page += " a" + std::to_string(i) + "=1";
  return page + ">text</p></body></html>";
}

struct Shape {
  const char* name;
  std::string (*make)(size_t bytes);
};

const Shape kShapes[] = {
    {"many attributes", many_attributes},
    {"long attribute value",
     [](size_t bytes) {
       return repeated("<html><body><a href=\"", "x", "\">a</a></body></html>", bytes);
     }},
    {"many lines",
     [](size_t bytes) { return repeated("<html><body><h1>", "a\n", "</h1>", bytes); }},
    {"nested <b>", [](size_t bytes) { return repeated("<html><body>", "<b>", "x", bytes); }},
    {"unclosed <h1>", [](size_t bytes) { return repeated("<html><body>", "<h1>", "x", bytes); }},
    {"nested <div>", [](size_t bytes) { return repeated("<html><body>", "<div>", "x", bytes); }},
    {"<b> x N, </x> x N",
     [](size_t bytes) {
       std::string page = repeated("<html><body>", "<b>", "", bytes * 3 / 7);
       return repeated(page, "</x>", "", bytes);
     }},
    {"long text", [](size_t bytes) { return repeated("<html><body><p>", "word ", "</p>", bytes); }},
    {"unclosed <i> + </body>",
     [](size_t bytes) { return repeated("<html><body>", "<i a=1>", "</body>", bytes); }},
    {"processing instructions",
     [](size_t bytes) { return repeated("<html><body>", "<?a?>", "", bytes); }},
    {"comments", [](size_t bytes) { return repeated("<html><body>", "<!--a-->", "", bytes); }},
    {"repeated attributes",
     [](size_t bytes) { return repeated("<html><body><p", " a=1", ">x", bytes); }},
    {"guestbook",
     [](size_t bytes) {
       return repeated("<html><body>",
                       "<font face=\"Verdana\" size=\"2\"><center><b>user1</b> wrote:</b><br>"
                       "text</span>",
                       "", bytes);
     }},
};

// Seconds to parse `page`; `note` gets why the page was refused, if it was,
// and `tree` the bytes the tree arena handed out (a crawl's parse).
double seconds_to_parse(const std::string& page, audit::page::TreeElements elements,
                        std::string& note, size_t* tree = nullptr) {
  audit::page::TreeArena arena;
  std::optional<audit::page::TreeArena::Scope> scope;
  if (elements == audit::page::TreeElements::kCrawl) scope.emplace(arena);
  std::vector<std::string> hrefs;
  const auto start = std::chrono::steady_clock::now();
  try {
    audit::page::parse_html(page, std::nullopt, elements, &hrefs);
  } catch (const std::exception& e) {
    note = e.what();
  }
  if (tree != nullptr) *tree = arena.used();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<double> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atof(argv[i]));
  if (sizes.empty()) sizes = {1, 4, 15};
  audit::page::ensure_xml_init();
  std::printf("%-24s %6s %11s %11s %14s\n", "page", "MB", "whole s/MB", "crawl s/MB",
              "crawl tree/MB");
  for (const Shape& shape : kShapes) {
    for (const double mb : sizes) {
      const std::string page = shape.make(static_cast<size_t>(mb * (1 << 20)));
      const double megabytes = static_cast<double>(page.size()) / (1 << 20);
      std::printf("%-24s %6.1f", shape.name, megabytes);
      std::string note;
      size_t tree = 0;
      const double whole = seconds_to_parse(page, audit::page::TreeElements::kAll, note);
      const double crawl = seconds_to_parse(page, audit::page::TreeElements::kCrawl, note, &tree);
      std::printf(" %11.3f %11.3f %14.1f  %s\n", whole / megabytes, crawl / megabytes,
                  static_cast<double>(tree) / (1 << 20) / megabytes, note.c_str());
      std::fflush(stdout);
    }
  }
  return 0;
}
