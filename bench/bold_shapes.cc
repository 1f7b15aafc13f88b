// Time of the parse and the heading and bold texts of pages built around
// b, strong and heading elements, which libxml2 ends before blocks that a
// browser keeps inside them, beside the same bytes with <i> (no such end):
// a run of open <b> before a run of paragraphs (also in a heading, and with
// a comment before each paragraph), unclosed <b>, a run of open <strong>
// before a run of blocks, nested <b><span>; and a heading's end tag under a
// run of open <b>, which libxml2 closes one by one on its way down to the
// heading, beside the same bytes with the end tag of no open element
// (</q1>). Each page is read as a page audit reads it (the whole tree) and
// as a crawl worker does (the crawl's elements, in a tree arena), at 1, 4
// and 16 times its size. A ratio to the twin that grows with the size is a
// cost that is not linear in the bytes.
// Usage: bold_shapes [SCALE...]   (default: 1 4 16)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "scraper/page_model.h"
#include "scraper/scraper.h"
#include "scraper/tree_arena.h"

namespace {

std::string times(const std::string& unit, size_t n) {
  std::string out;
  out.reserve(unit.size() * n);
  for (size_t i = 0; i < n; ++i) out += unit;
  return out;
}

// The body of a page of shape `make` with `tag` as its tag under test
// ("<b>", "<strong>", "</h1>"; `twin`, of as many bytes, for the twin), at
// `scale` times its size. The page ends as pages do, with the body's and the
// document's end tags.
struct Shape {
  const char* name;
  const char* tag;
  const char* twin;
  std::string (*make)(const std::string& tag, size_t scale);
};

const Shape kShapes[] = {
    {"<b> x4k, <p>x x4k", "<b>", "<i>",
     [](const std::string& b, size_t k) { return times(b, 4000 * k) + times("<p>x", 4000 * k); }},
    {"<h1>, <b> x4k, <p>x x4k", "<b>", "<i>",
     [](const std::string& b, size_t k) {
       return "<h1>" + times(b, 4000 * k) + times("<p>x", 4000 * k);
     }},
    {"<b> x4k, <!--c--><p>x x4k", "<b>", "<i>",
     [](const std::string& b, size_t k) {
       return times(b, 4000 * k) + times("<!--c--><p>x", 4000 * k);
     }},
    {"unclosed <b> x50k", "<b>", "<i>",
     [](const std::string& b, size_t k) { return times(b, 50000 * k); }},
    {"<strong> x20k, x<div></div> x20k", "<strong>", "<i     >",
     [](const std::string& b, size_t k) {
       return times(b, 20000 * k) + times("x<div></div>", 20000 * k);
     }},
    {"<b><span>x x30k", "<b>", "<i>",
     [](const std::string& b, size_t k) { return times(b + "<span>x", 30000 * k); }},
    {"<h1>Top, <b> x4k, </h1><p>after", "</h1>", "</q1>",
     [](const std::string& end, size_t k) {
       return "<h1>Top" + times("<b>", 4000 * k) + end + "<p>after</p>";
     }},
};

// Seconds to parse `page` and read its heading and bold texts, as the
// page audit (kAll) or a crawl worker (kCrawl, in a tree arena) does, the
// least of three rounds (the first pays for the process's heap to grow);
// `note` gets why the parse refused the page, if it did.
double seconds_to_read(const std::string& page, audit::page::TreeElements elements,
                       std::string& note) {
  double least = 0;
  for (int round = 0; round < 3; ++round) {
    audit::page::TreeArena arena;
    std::optional<audit::page::TreeArena::Scope> scope;
    if (elements == audit::page::TreeElements::kCrawl) scope.emplace(arena);
    audit::Scraper scraper;
    scraper.tree_elements = elements;
    const auto start = std::chrono::steady_clock::now();
    if (scraper.parse_text(page)) {
      scraper.scrape_bolds();
      scraper.scrape_headers();
    } else if (round == 0) {
      note += " " + scraper.parse_refusal;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    scraper.release_page();
    if (round == 0 || seconds < least) least = seconds;
  }
  return least;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<size_t> scales;
  for (int i = 1; i < argc; ++i) scales.push_back(static_cast<size_t>(std::atol(argv[i])));
  if (scales.empty()) scales = {1, 4, 16};
  audit::page::ensure_xml_init();
  std::printf("%-34s %5s %8s %9s %9s %6s %9s %9s %6s\n", "page", "scale", "KB", "audit s", "twin s",
              "ratio", "crawl s", "twin s", "ratio");
  for (const Shape& shape : kShapes) {
    for (const size_t scale : scales) {
      const auto page_of = [&](const std::string& tag) {
        return "<html><body>" + shape.make(tag, scale) + "</body></html>";
      };
      const std::string page = page_of(shape.tag);
      const std::string twin = page_of(shape.twin);
      std::printf("%-34s %5zu %8.0f", shape.name, scale, static_cast<double>(page.size()) / 1024);
      std::string note;
      for (const auto elements :
           {audit::page::TreeElements::kAll, audit::page::TreeElements::kCrawl}) {
        const double bold = seconds_to_read(page, elements, note);
        const double plain = seconds_to_read(twin, elements, note);
        std::printf(" %9.3f %9.3f %6.1f", bold, plain, bold / plain);
        std::fflush(stdout);
      }
      std::printf("%s\n", note.c_str());
    }
  }
  return 0;
}
