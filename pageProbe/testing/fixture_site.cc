/*
 * Serves the audit tests a fixed page, its robots.txt, favicon, profile page and fake rank and
 * social services from one TestServer. The constructor fills `replies_` by path, routes every
 * request through reply_for, resolves the site's host names to the server and points the settings
 * at it. The destructor restores the default settings. Tests can swap replies while the server's
 * threads read them, so `set` and reply_for share `mutex_`. report_headings_in_order and
 * first_out_of_order let a test check that a report's headings come in sequence.
 */
#include "pageProbe/testing/fixture_site.h"

#include "common/value.h"
#include "config/config.h"

namespace audit::testing {

// The publisher link goes to profiles.test on this same server. page_text fills in "{port}" before
// the page is served.
const char kFixturePage[] = R"(<html><head>
<meta http-equiv="Content-Type" content="text/html; charset=utf-8">
<title>Audit fixture page</title>
<meta name="description" content="A page for the audit tests">
<meta name="keywords" content="audit, fixture">
<meta name="robots" content="index, follow">
<meta name="google-site-verification" content="g-token">
<link rel="canonical" href="http://site.test/">
<link rel="alternate" type="application/rss+xml" href="/feed.xml">
</head><body>
<h1>&#160;Caf&#233; audit&#160;</h1><h2>Fixture <i>page</i> heading</h2>
<p>This audit fixture page holds words for the audit. The audit counts words; the audit
reads sentences. Fixture text repeats fixture words so that keywords appear.</p>
<b>audit <i>bold</i></b><strong>fixture</strong>
<a href="/inner" title="in">inner</a>
<a href="/inner" title="in">inner again</a>
<a href="http://other.test/x" rel="nofollow">other</a>
<a href="/files/guide.pdf" title="doc">guide</a>
<a href="/bad_link" title="b">unfriendly inside</a>
<a href="http://other.test/also_bad" title="b">unfriendly outside</a>
<a href="/media/song.mp3" title="song">song</a>
<a rel="publisher" href="http://profiles.test:{port}/+site">publisher</a>
<img src="/a.png" alt="first"><img src="/b.png" alt=""><img src="/c.png">
</body></html>)";

// The headings in the order assemble_report writes them: after Basic SEO, each section's detail
// lists come before its Hints heading. Built once, on the first call.
const std::vector<std::string>& report_headings_in_order() {
  static const std::vector<std::string> headings = {"<h1>Basic SEO</h1>",
                                                    "<h1>Hints</h1>",
                                                    "<h1>Analyse</h1>",
                                                    "<h2>Bolds \"b\"</h2>",
                                                    "<h2>Bolds \"strong\"</h2>",
                                                    "<h2>Main keywords</h2>",
                                                    "<h2>Headers list</h2>",
                                                    "<h2>Images without alt</h2>",
                                                    "<h2>Images with alt</h2>",
                                                    "<h1>Hints</h1>",
                                                    "<h1>Links</h1>",
                                                    "<h2>Duplicated Links</h2>",
                                                    "<h2>Not friendly Links</h2>",
                                                    "<h2>Nofollow Links</h2>",
                                                    "<h2>External Links</h2>",
                                                    "<h2>Internal Links</h2>",
                                                    "<h1>Hints</h1>",
                                                    "<h1>Stats</h1>",
                                                    "<h1>Hints</h1>",
                                                    "<h1>Usability</h1>",
                                                    "<h2>Found documents </h2>",
                                                    "<h2>All images</h2>",
                                                    "<h2>Found multimedia </h2>",
                                                    "<h1>Hints</h1>",
                                                    "<h1>Tech</h1>",
                                                    "<h2>Response headers</h2>",
                                                    "<h1>Hints</h1>",
                                                    "</html>"};
  return headings;
}

// Each piece is searched for from the end of the previous match, so pieces must appear in order
// without overlapping. An empty result means all were found. Example: for "<h1>A</h1><h1>B</h1>"
// and pieces {"<h1>B", "<h1>A"}, the first match is at 10, so `at` becomes 15. "<h1>A" is not
// found after 15, and the result is "<h1>A (after offset 15)".
std::string first_out_of_order(const std::string& text, const std::vector<std::string>& pieces) {
  size_t at = 0;
  for (const std::string& piece : pieces) {
    const size_t found = text.find(piece, at);
    if (found == std::string::npos) return piece + " (after offset " + std::to_string(at) + ")";
    at = found + piece.size();
  }
  return "";
}

namespace {

// A 200 reply with a UTF-8 HTML content type and the given body.
ScriptedReply html(std::string body) {
  return {200, "", {{"Content-Type", "text/html; charset=utf-8"}}, std::move(body)};
}

// Cuts at the first '?'. A path without one comes back whole, because substr takes npos as "to the
// end". "/rank?url=x" gives "/rank", so the service URLs with queries hit the plain keys below.
std::string without_query(const std::string& path) { return path.substr(0, path.find('?')); }

}  // namespace

FixtureSite::FixtureSite() {
  // page_text reads server.port(), which works here because members are built before the
  // constructor body runs.
  auto page = html(page_text());
  // Only the page's reply carries this second header; the others keep just their content type.
  page.headers.push_back({"Set-Cookie", "sid=abc; Path=/"});
  replies_["/"] = page;
  replies_["/robots.txt"] = {200,
                             "",
                             {{"Content-Type", "text/plain"}},
                             "User-agent: *\nSitemap: http://site.test/sitemap.xml\n"};
  replies_["/favicon.ico"] = {200, "", {{"Content-Type", "image/x-icon"}}, "ico"};
  replies_["/rank"] = {200, "", {}, " 3\n"};
  replies_["/alexa"] = {200,
                        "",
                        {{"Content-Type", "text/xml"}},
                        R"(<ALEXA><SD><POPULARITY TEXT="12345"/>)"
                        R"(<COUNTRY CODE="PL" RANK="678"/></SD></ALEXA>)"};
  replies_["/facebook"] = {200,
                           "",
                           {{"Content-Type", "text/xml"}},
                           "<fql><link_stat><url>u</url><normalized_url>n</normalized_url>"
                           "<share_count>5</share_count><like_count>6</like_count>"
                           "<comment_count>7</comment_count></link_stat></fql>"};
  replies_["/plusone"] = {200,
                          "",
                          {{"Content-Type", "application/json"}},
                          R"({"result":{"metadata":{"globalCounts":{"count":12.0}}}})"};
  replies_["/twitter"] = {200, "", {{"Content-Type", "application/json"}}, R"({"count":5})"};
  // Links back to the audited host part, port included.
  replies_["/+site/about"] =
      html("<a rel=\"contributor-to nofollow\" href=\"" + url("/") + "\">site</a>" +
           R"(<a rel="contributor-to nofollow" href="http://elsewhere.test/">else</a>)");
  // Installed after the table is filled, so the first request already sees every reply.
  server.set_fallback([this](const ReceivedRequest& r) { return reply_for(r); });

  // Every service shares the site's port and is told apart by path only.
  const std::string base = "http://services.test:" + std::to_string(server.port());
  List resolve;
  // All four names, the www twin included, lead to this one server.
  for (const char* host : {"site.test", "www.site.test", "services.test", "profiles.test"}) {
    resolve.emplace_back(server.resolve(host));
  }
  config::set_with_defaults({{"RESOLVE", resolve},
                             {"RESOLVE_ONLY", true},
                             // Generous: a test that is about time sets its own.
                             {"HTTP_TIMEOUT", 60},
                             {"HTTP_CONNECT_TIMEOUT", 60},
                             {"HTTP_COMPANION_TIMEOUT", 60},
                             {"PAGERANK_API", base + "/rank?url="},
                             {"ALEXA_API", base + "/alexa?site="},
                             {"FACEBOOK_API", base + "/facebook?site="},
                             {"PLUSONE_API", base + "/plusone"},
                             {"TWITTER_API", base + "/twitter?url="}});
}

// Replaces the first "{port}" only, and the page holds just one.
std::string FixtureSite::page_text() const {
  std::string page = kFixturePage;
  const std::string marker = "{port}";
  page.replace(page.find(marker), marker.size(), std::to_string(server.port()));
  return page;
}

// Resets the settings the constructor changed, so the next test starts from the defaults.
FixtureSite::~FixtureSite() { config::set(config::defaults()); }

// Uses the bare host, so a request made with this URL is not redirected by reply_for.
std::string FixtureSite::url(const std::string& path) const {
  return "http://site.test:" + std::to_string(server.port()) + path;
}

// Server threads read `replies_` in reply_for while a test calls this, hence the lock. The key is
// matched against request paths with their query removed, on any host.
void FixtureSite::set(const std::string& path, ScriptedReply reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  replies_[path] = std::move(reply);
}

// Only the five service paths change; the page, robots.txt, favicon and profile page keep their
// replies.
void FixtureSite::break_services() {
  for (const char* path : {"/rank", "/alexa", "/facebook", "/plusone", "/twitter"}) {
    set(path, {500, "", {}, "<oops"});
  }
}

ScriptedReply FixtureSite::reply_for(const ReceivedRequest& request) {
  // The www twin redirects to the bare host.
  if (request.header("Host").rfind("www.", 0) == 0) {
    return {301, "", {{"Location", url("/")}}, ""};
  }
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = replies_.find(without_query(request.path()));
  if (it == replies_.end()) return {404, "", {}, "not found"};
  return it->second;
}

}  // namespace audit::testing
