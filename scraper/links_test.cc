#include "scraper/links.h"

#include <gtest/gtest.h>

namespace audit {
namespace {

// RFC 3986 section 5.4, against its base "http://a/b/c/d;p?q".
TEST(LinksTest, ResolvesTheRfcExamples) {
  const struct {
    const char* ref;
    const char* expected;
  } cases[] = {
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../../g", "http://a/g"},
      {"../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"g?y/./x", "http://a/b/c/g?y/./x"},
      {"http:g", "http:g"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolve_reference("http://a/b/c/d;p?q", c.ref), c.expected) << c.ref;
  }
}

TEST(LinksTest, MakesLinkAddressesAgainstThePage) {
  const struct {
    const char* page;
    const char* href;
    const char* expected;
  } cases[] = {
      {"http://h.test/dir/page.html?x=1", "a.html", "http://h.test/dir/a.html"},
      {"http://h.test/dir/page.html?x=1", "../b", "http://h.test/b"},
      {"http://h.test/dir/page.html?x=1", "?q", "http://h.test/dir/page.html?q"},
      {"http://h.test/dir/page.html?x=1", "#f", "http://h.test/dir/page.html?x=1#f"},
      {"http://h.test/dir/page.html?x=1", "//cdn.test/x", "http://cdn.test/x"},
      {"http://h.test/dir/page.html?x=1", "/abs", "http://h.test/abs"},
      {"http://h.test/dir/page.html?x=1", "", "http://h.test/dir/page.html?x=1"},
      {"http://h.test/dir/page.html?x=1", "  spaced.html ", "http://h.test/dir/spaced.html"},
      {"http://h.test:8080/", "x", "http://h.test:8080/x"},
      {"http://h.test", "x", "http://h.test/x"},
      {"https://h.test/a/", "b", "https://h.test/a/b"},
      {"https://h.test/a/", "//cdn.test/x", "https://cdn.test/x"},
      {"https://h.test/a/", "HTTP://Other.test/Y", "HTTP://Other.test/Y"},
      {"http://h.test/", "mailto:me@h.test", "mailto:me@h.test"},
      {"http://h.test/", "javascript:void(0)", "javascript:void(0)"},
      {"http://h.test/", " tel:123", " tel:123"},
      {"http://h.test/", "data:text/plain,x", "data:text/plain,x"},
      // A backslash before the query is a slash, as browsers read it.
      {"http://h.test/dir/page.html", "\\", "http://h.test/"},
      {"http://h.test/dir/page.html", " \\docs\\a.html", "http://h.test/docs/a.html"},
      {"http://h.test/dir/page.html", "a\\..\\b?x=\\", "http://h.test/dir/b?x=\\"},
      {"http://h.test/dir/page.html", "https:\\\\other.test\\x", "https://other.test/x"},
      {"http://h.test/", "mailto:a\\b@h.test", "mailto:a\\b@h.test"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(make_link(c.page, c.href), c.expected) << c.page << " + " << c.href;
    EXPECT_EQ(make_links(c.page, {c.href}, 1 << 20), std::vector<std::string>{c.expected})
        << c.page << " + " << c.href;
  }
}

TEST(LinksTest, BaseHrefReplacesThePageAddress) {
  const struct {
    const char* name;
    std::optional<std::string> base;
    const char* expected;
  } cases[] = {
      {"no base", std::nullopt, "http://h.test/dir/x"},
      {"absolute base", "https://cdn.test/root/", "https://cdn.test/root/x"},
      {"relative base", "/other/", "http://h.test/other/x"},
      {"foreign base ignored", "javascript:alert(1)", "http://h.test/dir/x"},
      {"base with backslashes", "\\other\\", "http://h.test/other/x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(make_link(link_base("http://h.test/dir/page", c.base), "x"), c.expected) << c.name;
  }
}

// Links resolve against the page without its user information; a password
// an href carries itself is masked.
TEST(LinksTest, NoLinkCarriesAPassword) {
  const struct {
    const char* page;
    std::optional<std::string> base;
    const char* href;
    const char* expected;
  } cases[] = {
      {"http://user:pw@h.test/dir/p", std::nullopt, "a.html", "http://h.test/dir/a.html"},
      {"http://user:pw@h.test/dir/p?q", std::nullopt, "#f", "http://h.test/dir/p?q#f"},
      {"http://user:pw@h.test/dir/p", std::nullopt, "", "http://h.test/dir/p"},
      {"https://user@h.test:8443/", std::nullopt, "/x", "https://h.test:8443/x"},
      {"http://user:pw@h.test/", "http://u2:pw2@cdn.test/b/", "x", "http://cdn.test/b/x"},
      {"http://user:pw@h.test/", "/b/", "x", "http://h.test/b/x"},
      {"http://h.test/", std::nullopt, "http://u:secret@other.test/p", "http://u:***@other.test/p"},
      {"http://h.test/", std::nullopt, "//u:se:cret@other.test/p", "http://u:***@other.test/p"},
      {"http://h.test/", std::nullopt, "ftp://u:secret@f.test/", "ftp://u:***@f.test/"},
      {"http://h.test/", std::nullopt, "http://u@other.test/", "http://u@other.test/"},
      {"http://h.test/", std::nullopt, "mailto:me@h.test", "mailto:me@h.test"},
      // A "/" or "?" in the password ended the host part early.
      {"http://h.test/", std::nullopt, "http://u:se/cret@other.test/p",
       "http://u:***@other.test/p"},
      {"http://h.test/", std::nullopt, "//u:se?cret@other.test/p", "http://u:***@other.test/p"},
      {"http://h.test/", std::nullopt, "http://other.test/a:b@c", "http://other.test/a:b@c"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(make_link(link_base(c.page, c.base), c.href), c.expected)
        << c.page << " + " << c.href;
  }
}

// A huge base address cannot make every tiny link as long as itself.
TEST(LinksTest, LongAddressesStayAsWritten) {
  const std::string long_base = "http://h.test/" + std::string(10000, 'a') + "/";
  EXPECT_EQ(make_link(long_base, "x"), "x");
  EXPECT_EQ(make_link(long_base, "http://other.test/"), "http://other.test/");
  const std::string base = "http://h.test/" + std::string(8000, 'a') + "/";
  EXPECT_EQ(make_link(base, "x"), base + "x");  // within 8 KiB

  const std::string dir = "http://h.test/" + std::string(100, 'd') + "/";
  // Each relative link is charged 116 bytes: the third passes the budget
  // of 250; an absolute one is not charged.
  EXPECT_EQ(make_links(dir, {"a", "b", "c", "http://o.test/"}, 250),
            (std::vector<std::string>{dir + "a", dir + "b", "c", "http://o.test/"}));
}

TEST(LinksTest, RedirectTargetIsAbsoluteAndNamedForWhatItIs) {
  struct {
    const char* location;
    const char* target;
    const char* clause;
  } cases[] = {
      {"https://site.test/new", "https://site.test/new", "to https://site.test/new"},
      {"/new?x=1", "http://site.test:8080/new?x=1", "to http://site.test:8080/new?x=1"},
      {"//cdn.test/new", "http://cdn.test/new", "to http://cdn.test/new"},
      {"new", "http://site.test:8080/a/new", "to http://site.test:8080/a/new"},
      {"../up", "http://site.test:8080/up", "to http://site.test:8080/up"},
      {" /spaced ", "http://site.test:8080/spaced", "to http://site.test:8080/spaced"},
      // Targets siteaudit would refuse are named as such.
      {"file:///etc/passwd", "file:///etc/passwd",
       "to file:///etc/passwd, which is not an http or https address"},
      {"FTP://site.test/f", "FTP://site.test/f",
       "to FTP://site.test/f, which is not an http or https address"},
      {"javascript:alert(1)", "javascript:alert(1)",
       "to javascript:alert(1), which is not an http or https address"},
      {"data:text/html,x", "data:text/html,x",
       "to data:text/html,x, which is not an http or https address"},
      {"mailto:a@site.test", "mailto:a@site.test",
       "to mailto:a@site.test, which is not an http or https address"},
      {"http:///no-host", "http:///no-host",
       "to http:///no-host, which is not an http or https address"},
      {"", "", "without naming a target"},
      {" \t", "", "without naming a target"},
  };
  for (const auto& c : cases) {
    const RedirectTarget target = redirect_target("http://site.test:8080/a/old", c.location);
    EXPECT_EQ(target.address, c.target) << c.location;
    EXPECT_EQ(redirect_clause(target), c.clause) << c.location;
  }
}

TEST(LinksTest, ClassifiesByHost) {
  const struct {
    const char* root;
    const char* link;
    bool internal;
  } cases[] = {
      {"http://site.test/", "http://site.test/a", true},
      {"http://site.test/", "https://SITE.test/a", true},
      {"http://site.test/", "http://www.site.test/a", true},
      {"http://www.site.test/", "http://site.test/a", true},
      {"http://site.test/", "http://blog.site.test/a", true},
      {"http://site.test:8080/", "http://user@site.test:9090/a", true},
      {"http://site.test/", "http://other.test/share?u=http://site.test/", false},
      {"http://site.test/", "http://other.test/site.test/", false},
      {"http://site.test/", "http://notsite.test/", false},
      {"http://site.test/", "http://site.test.evil.test/", false},
      {"http://site.test/", "mailto:me@site.test", false},
      {"http://site.test/", "javascript:site.test", false},
      {"http://site.test/", "http://[bad/", false},
      // One host under its Unicode and IDNA names, letter case ignored.
      {"http://b\303\274cher.test/", "http://xn--bcher-kva.test/a", true},
      {"http://b\303\274cher.test/", "http://B\303\234CHER.test/a", true},
      {"http://xn--bcher-kva.test/", "http://www.b\303\274cher.test/a", true},
      {"http://XN--BCHER-KVA.test/", "http://blog.B\303\234cher.test/a", true},
      {"http://b\303\274cher.test/", "http://bucher.test/a", false},
      {"site.test", "http://site.test/", false},  // no scheme: empty host part
      {"", "http://site.test/", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_internal_link(c.link, site_host(c.root)), c.internal)
        << c.root << " vs " << c.link;
  }
}

}  // namespace
}  // namespace audit
