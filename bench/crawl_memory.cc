// Peak resident memory of `siteaudit crawl` on pages of a million links
// (about 15 MB each), served on loopback: one such page with --max-pages 100,
// sixteen of them on 8 workers, and one with no page limit (the frontier then
// holds a million addresses; the crawl is interrupted once that page's line
// is written); then pages of unclosed <b> (4.5 and 15 MB), <strong> and <h1>, and
// the hostile shapes at 4 and 15 MB (unclosed <i> closed by </body>, processing
// instructions, comments, a repeated attribute). Goal: at most 40 MB
// per MB of page above a base of 64 MB, as for the page audit (bench/audit_memory.cc). Usage:
// crawl_memory SITEAUDIT_BINARY [CASE-NUMBER]
#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "bench/child_run.h"
#include "tests/support/test_server.h"

namespace {

using audit::testing::ScriptedReply;
using audit::testing::TestServer;

// A page of `links` anchors to /0, /1, ... on its own site.
std::string million_link_page(int links) {
  std::string page = "<!DOCTYPE html><html><head><title>Links</title></head><body>";
  for (int i = 0; i < links; ++i) page += "<a href=/" + std::to_string(i) + ">";
  return page + "</body></html>";
}

double megabytes_of(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? static_cast<double>(st.st_size) / (1 << 20) : 0;
}

// Sends SIGINT to the group once the output file holds a whole line.
bool interrupt_after_a_line(const std::string& out, pid_t pid) {
  std::ifstream in(out);
  std::string line;
  if (!std::getline(in, line) || in.eof()) return false;
  kill(-pid, SIGINT);  // the program's group: /usr/bin/time passes it over
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: %s SITEAUDIT_BINARY [CASE-NUMBER]\n", argv[0]);
    return 2;
  }
  const std::string big = million_link_page(1000000);
  const double page_mb = static_cast<double>(big.size()) / (1 << 20);
  std::string sixteen = "<html><body>";
  for (int i = 0; i < 16; ++i) sixteen += "<a href=/big" + std::to_string(i) + ">";
  sixteen += "</body></html>";

  TestServer server({.keep_log = false});
  const ScriptedReply html{.headers = {{"Content-Type", "text/html; charset=utf-8"}}};
  ScriptedReply big_reply = html, small_reply = html, sixteen_reply = html;
  big_reply.body = big;
  small_reply.body = "<html><body>a page</body></html>";
  sixteen_reply.body = sixteen;
  server.route("/", big_reply);
  // Unclosed elements, nested as deep as the page is long.
  const auto nested_page = [](const std::string& tag, size_t bytes) {
    std::string page = "<html><body>";
    while (page.size() < bytes) page += tag;
    return page + "x";
  };
  const std::string nested_small = nested_page("<b>", 4718592),
                    nested_big = nested_page("<b>", 15 << 20);
  const std::string strong_small = nested_page("<strong>", 4718592);
  const std::string h1_small = nested_page("<h1>", 4718592);
  ScriptedReply nested_reply = html;
  for (const auto& [path, body] : {std::pair{"/b45", &nested_small},
                                   {"/b15", &nested_big},
                                   {"/strong45", &strong_small},
                                   {"/h145", &h1_small}}) {
    nested_reply.body = *body;
    server.route(path, nested_reply);
  }
  // Hostile shapes at 4 and 15 MB: unclosed inline elements that an
  // ancestor's end tag closes (an error record each), processing
  // instructions, comments, one element's attribute repeated.
  const struct {
    const char* path;
    const char* head;
    const char* unit;
    const char* tail;
  } hostile[] = {
      {"/i", "<html><body>", "<i>", "</body>"},
      {"/pi", "<html><body>", "<?a?>", ""},
      {"/comment", "<html><body>", "<!--a-->", ""},
      {"/attr", "<html><body><p", " a=1", ">x"},
  };
  for (const auto& h : hostile) {
    for (const size_t mb : {4, 15}) {
      std::string page = h.head;
      page.reserve((mb << 20) + 64);
      while (page.size() < (mb << 20)) page += h.unit;
      nested_reply.body = page + h.tail;
      server.route(std::string(h.path) + std::to_string(mb), nested_reply);
    }
  }
  server.route("/sixteen", sixteen_reply);
  for (int i = 0; i < 16; ++i) server.route("/big" + std::to_string(i), big_reply);
  server.set_fallback(
      [small_reply](const audit::testing::ReceivedRequest&) { return small_reply; });

  const std::string dir = "/tmp/crawl_memory." + std::to_string(getpid());
  const std::string settings = dir + ".json", out = dir + ".out";
  std::ofstream(settings) << "{\"RESOLVE\": [\"" << server.resolve("site.test") << "\", \""
                          << server.resolve("www.site.test") << "\"], \"RESOLVE_ONLY\": true}";
  const std::string site = "http://site.test:" + std::to_string(server.port());
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool interrupt;
    double page_mb;  // of the largest page
  } cases[] = {
      {"1 page, --max-pages 100", {"--max-pages", "100", site + "/"}, false, page_mb},
      {"16 pages, 8 workers", {"--max-pages", "17", site + "/sixteen"}, false, page_mb},
      {"1 page, no limit (1M queued)", {site + "/"}, true, page_mb},
      {"nested <b>, 4.5 MB", {site + "/b45"}, false, 4.5},
      {"nested <b>, 15 MB", {site + "/b15"}, false, 15},
      {"nested <strong>, 4.5 MB", {site + "/strong45"}, false, 4.5},
      {"unclosed <h1>, 4.5 MB", {site + "/h145"}, false, 4.5},
      {"<i> x N + </body>, 4 MB", {site + "/i4"}, false, 4},
      {"<i> x N + </body>, 15 MB", {site + "/i15"}, false, 15},
      {"<?a?> x N, 4 MB", {site + "/pi4"}, false, 4},
      {"<?a?> x N, 15 MB", {site + "/pi15"}, false, 15},
      {"<!--a--> x N, 4 MB", {site + "/comment4"}, false, 4},
      {"<!--a--> x N, 15 MB", {site + "/comment15"}, false, 15},
      {"<p a=1 a=1 ...>, 4 MB", {site + "/attr4"}, false, 4},
      {"<p a=1 a=1 ...>, 15 MB", {site + "/attr15"}, false, 15},
  };
  std::printf("page of a million links: %.2f MB\n", page_mb);
  std::printf("%-30s %9s %9s %11s %12s\n", "case", "peak MB", "seconds", "output MB", "MB/MB > 64");
  for (size_t i = 0; i < std::size(cases); ++i) {
    if (argc == 3 && std::to_string(i) != argv[2]) continue;
    std::vector<std::string> args = {argv[1],   "crawl",     "--config", settings,
                                     "--quiet", "--threads", "8"};
    args.insert(args.end(), cases[i].args.begin(), cases[i].args.end());
    const audit::bench::ChildRun r =
        cases[i].interrupt
            ? audit::bench::run_child(
                  args, out, [&out](pid_t pid) { return interrupt_after_a_line(out, pid); })
            : audit::bench::run_child(args, out);
    const double above = r.peak_mb > 64 ? (r.peak_mb - 64) / cases[i].page_mb : 0;
    const int expected = cases[i].interrupt ? 130 : 0;
    std::printf("%-30s %9.1f %9.2f %11.1f %12.1f%s\n", cases[i].name, r.peak_mb, r.seconds,
                megabytes_of(out), above, r.status == expected ? "" : "  (unexpected exit status)");
  }
  std::remove(settings.c_str());
  std::remove(out.c_str());
  return 0;
}
