#include "common/url_split.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

#include "common/lru_cache.h"

namespace audit {
namespace {

struct SplitCase {
  const char* url;
  UrlParts parts;
};

const SplitCase kSplitCases[] = {
    {"http://Example.COM:80/a/b;p?q=1#f", {"http", "Example.COM:80", "/a/b", "p", "q=1", "f"}},
    {"HTTP://h", {"http", "h", "", "", "", ""}},
    {"http://user:pw@h:8080", {"http", "user:pw@h:8080", "", "", "", ""}},
    {"https://h/", {"https", "h", "/", "", "", ""}},
    // Without "//" there is no host part; the text up to "?" or "#" is the path.
    {"example.com/path?x#y", {"", "", "example.com/path", "", "x", "y"}},
    {"www.example.com/a/b", {"", "", "www.example.com/a/b", "", "", ""}},
    {"http:/x", {"http", "", "/x", "", "", ""}},
    {"//h/p", {"", "h", "/p", "", "", ""}},
    // The host part ends at the first "/", "?" or "#".
    {"http://h?a/b#c/d", {"http", "h", "", "", "a/b", "c/d"}},
    {"http://h#f?not-query", {"http", "h", "", "", "", "f?not-query"}},
    {"http://h/p?a?b#c#d", {"http", "h", "/p", "", "a?b", "c#d"}},
    // Parameters come off the last path segment only.
    {"http://h/a;x/b;y;z", {"http", "h", "/a;x/b", "y;z", "", ""}},
    {"http://h/a;x/b", {"http", "h", "/a;x/b", "", "", ""}},
    {"http://h/p;?q", {"http", "h", "/p", "", "q", ""}},
    {"http://h//x", {"http", "h", "//x", "", "", ""}},
    {"http://[::1]:80/p", {"http", "[::1]:80", "/p", "", "", ""}},
    {"http://h/[x", {"http", "h", "/[x", "", "", ""}},
    {"mailto:joe@x.test", {"mailto", "", "joe@x.test", "", "", ""}},
    // A scheme starts with a letter and holds letters, digits, "+", "-", ".".
    {"svn+ssh.v-2://h", {"svn+ssh.v-2", "h", "", "", "", ""}},
    {"1ab://h", {"", "", "1ab://h", "", "", ""}},
    {"a b://h", {"", "", "a b://h", "", "", ""}},
    {":x", {"", "", ":x", "", "", ""}},
    // A host with a port written without a scheme: the name reads as one.
    {"localhost:8080/x", {"localhost", "", "8080/x", "", "", ""}},
    {"", {"", "", "", "", "", ""}},
};

TEST(UrlSplit, Properties) {
  for (const auto& c : kSplitCases) EXPECT_EQ(url_split(c.url), c.parts) << c.url;
}

TEST(UrlSplit, UnbalancedBracketsInHostAreRejected) {
  const char* errors[] = {"http://[::1/p", "http://h]/", "//a[b", "http://u@[v6"};
  for (const char* url : errors) EXPECT_THROW(url_split(url), std::invalid_argument) << url;
}

TEST(UrlSplit, UnsplitGivesTheSameParts) {
  for (const auto& c : kSplitCases) {
    const std::string joined = url_unsplit(c.parts);
    EXPECT_EQ(url_split(joined), c.parts) << c.url << " -> " << joined;
  }
  EXPECT_EQ(url_unsplit(url_split("http://h/a;p?q#f")), "http://h/a;p?q#f");
  EXPECT_EQ(url_unsplit({"http", "h", "p", "", "", ""}), "http://h/p");
}

TEST(UrlSplit, HostPart) {
  struct {
    const char* netloc;
    const char* host;
    const char* hostname;  // as written
    const char* without_userinfo;
  } cases[] = {
      {"User:P@Example.COM:80", "example.com", "Example.COM", "Example.COM:80"},
      {"a@b@H", "h", "H", "H"},
      {"[::1]:8080", "::1", "::1", "[::1]:8080"},
      {"u@[FE80::1]", "fe80::1", "FE80::1", "[FE80::1]"},
      {"h", "h", "h", "h"},
      {"", "", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(netloc_host(c.netloc), c.host) << c.netloc;
    EXPECT_EQ(netloc_hostname(c.netloc), c.hostname) << c.netloc;
    EXPECT_EQ(netloc_without_userinfo(c.netloc), c.without_userinfo) << c.netloc;
  }
}

// The names of one host compare in one form, whichever way a page writes it.
TEST(UrlSplit, HostFormIsTheLowerCasedIdnaName) {
  struct {
    const char* host;
    const char* form;
  } cases[] = {
      {"b\303\274cher.test", "xn--bcher-kva.test"},
      {"B\303\234CHER.test", "xn--bcher-kva.test"},  // the non-ASCII capital too
      {"XN--BCHER-KVA.test", "xn--bcher-kva.test"},
      {"Site.TEST", "site.test"},
      {"127.0.0.1", "127.0.0.1"},
      {"::1", "::1"},
      {"", ""},
      // A fully qualified name is the same host.
      {"Site.Test.", "site.test"},
      {"b\303\274cher.test.", "xn--bcher-kva.test"},
      {".", "."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(host_form(c.host), c.form) << c.host;
    EXPECT_EQ(host_form(c.form), c.form) << c.host;
  }
  // A name IDNA refuses stays comparable with itself, lower-cased.
  EXPECT_EQ(host_form("A\xC3\x9C\xE2\x80\x8D.test"), host_form("a\xC3\xBC\xE2\x80\x8D.test"));
}

// An http(s) address with an empty path names the root.
TEST(UrlSplit, AnEmptyPathIsTheRoot) {
  struct {
    const char* url;
    const char* with_root;
  } cases[] = {
      {"http://site.test", "http://site.test/"},
      {"HTTPS://site.test:8080?q=1", "HTTPS://site.test:8080/?q=1"},
      {"http://u:p@site.test#top", "http://u:p@site.test/#top"},
      {"http://site.test/", "http://site.test/"},
      {"http://site.test/a", "http://site.test/a"},
      {"ftp://site.test", "ftp://site.test"},
      {"site.test", "site.test"},
      {"None", "None"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(with_root_path(c.url), c.with_root) << c.url;
}

// In an http(s) address, or a reference read against one, a backslash
// before the query is a slash.
TEST(UrlSplit, BackslashesBeforeTheQueryAreSlashes) {
  struct {
    const char* url;
    const char* read;
  } cases[] = {
      {"\\", "/"},
      {"\\docs\\a.html", "/docs/a.html"},
      {"a\\b?q=\\#f\\", "a/b?q=\\#f\\"},
      {"HTTP:\\\\site.test\\x", "HTTP://site.test/x"},
      {"https://site.test\\a\\b", "https://site.test/a/b"},
      {"mailto:a\\b@site.test", "mailto:a\\b@site.test"},
      {"file:c:\\x", "file:c:\\x"},
      {"/plain/path", "/plain/path"},
  };
  for (const auto& c : cases) EXPECT_EQ(backslashes_as_slashes(c.url), c.read) << c.url;
}

TEST(UrlSplit, MaskPassword) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"http://user:pass@host/x", "http://user:***@host/x"},
      {"proxy user:pass@127.0.0.1:3128 set", "proxy user:***@127.0.0.1:3128 set"},
      {"http://u:p@ss@host:1", "http://u:***@host:1"},
      {"['http://u:p@h', \"v:q@k\"]", "['http://u:***@h', \"v:***@k\"]"},
      {"a http://u:1@h and https://v:2@k", "a http://u:***@h and https://v:***@k"},
      {"http://u:@h", "http://u:***@h"},
      {"http://u:it's@h", "http://u:***@h"},  // "'" may stand in a password
      {"{'proxy': 'u:pa'ss@h:1'}", "{'proxy': 'u:***@h:1'}"},
      {"['mailto:joe@example.test']", "['mailto:joe@example.test']"},
      {"http://user@host:80/a:b", "http://user@host:80/a:b"},
      {"mailto:joe@example.test", "mailto:joe@example.test"},
      {"https://h/p?next=x@y", "https://h/p?next=x@y"},
      {"no secrets: here", "no secrets: here"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(mask_password(c.in), c.out) << c.in;
}

// Every password the splitter would find in a host part is masked, however
// the address stands in the text.
TEST(UrlSplit, MaskPasswordOfEveryFormTheSplitterAccepts) {
  struct {
    const char* name;
    const char* in;
    const char* out;
  } cases[] = {
      {"blank", "http://user:pa ss@host/x", "http://user:***@host/x"},
      {"blanks and a tab", "http://user:a b\tc d@host", "http://user:***@host"},
      {"at sign", "https://u:p@s@s@host:8080/", "https://u:***@host:8080/"},
      {"colon", "http://u:p:a:ss@host", "http://u:***@host"},
      {"percent escapes", "http://u:p%20a%40ss@host/", "http://u:***@host/"},
      {"no user name", "http://:secret@host/", "http://:***@host/"},
      {"quote, bracket and angle", "http://u:a'b\"c<d>e@host/", "http://u:***@host/"},
      {"no scheme", "//u:pa ss@host/p", "//u:***@host/p"},
      {"proxy address", "proxy http://puser:pa ss@127.0.0.1:3128 refused",
       "proxy http://puser:***@127.0.0.1:3128 refused"},
      {"inside a message", "could not fetch http://u:pa ss@site.test:8080: connection refused",
       "could not fetch http://u:***@site.test:8080: connection refused"},
      {"two addresses", "from http://a:x y@h1/ to https://b:z w@h2/",
       "from http://a:***@h1/ to https://b:***@h2/"},
      {"quoted in a list", "['http://u:p q@h', 'http://h2:80', 'mailto:x@y']",
       "['http://u:***@h', 'http://h2:80', 'mailto:x@y']"},
      {"escaped quote in a list", "['http://u:it\\'s me@h']", "['http://u:***@h']"},
      {"user without password", "http://user@host:80/a b", "http://user@host:80/a b"},
      {"port, no user information", "http://host:80 failed", "http://host:80 failed"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mask_password(c.in), c.out) << c.name;
    EXPECT_EQ(mask_password(c.out), c.out) << c.name << " (masked twice)";
  }
}

// Only user information is masked: a ":" or "@" in a path, query or
// fragment is no password, so two links that differ there stay two.
TEST(UrlSplit, MaskPasswordMasksOnlyUserInformation) {
  struct {
    const char* name;
    const char* in;
    const char* out;
  } cases[] = {
      // Addresses.
      {"fragment \":@\"", "http://h.test/repeat.html#:@", "http://h.test/repeat.html#:@"},
      {"fragment \":@@\"", "http://h.test/repeat.html#:@@", "http://h.test/repeat.html#:@@"},
      {"fragment \":@:\"", "http://h.test/repeat.html#:@:", "http://h.test/repeat.html#:@:"},
      {"fragment \":let-@\"", "http://h.test/eval.html#:let-@", "http://h.test/eval.html#:let-@"},
      {"query", "http://h.test/repeat.html?x=a:b@c", "http://h.test/repeat.html?x=a:b@c"},
      {"path", "https://h.test/a:b@c/d:e@f", "https://h.test/a:b@c/d:e@f"},
      {"\"@\" only after the host", "http://h.test:8080?a:b@c", "http://h.test:8080?a:b@c"},
      {"user information and the rest", "http://u:p@host/x?y=a:b@c#:@",
       "http://u:***@host/x?y=a:b@c#:@"},
      {"user without password", "http://user@host/x?y=a:b@c#:@", "http://user@host/x?y=a:b@c#:@"},
      {"password percent-encoded", "http://u:p%3Aa%40ss@host/#:@", "http://u:***@host/#:@"},
      {"proxy", "http://u:p@proxy.test:3128", "http://u:***@proxy.test:3128"},
      {"bare proxy", "u:p@proxy.test:3128", "u:***@proxy.test:3128"},
      {"address in the query", "http://h.test/?next=http://u:p@k.test/#:@",
       "http://h.test/?next=http://u:***@k.test/#:@"},
      // Free text: log lines and error texts.
      {"log line, two addresses",
       "Request - Get url, http://h.test/a#:@ then http://u:p@k.test/b?x=a:b@c#:@",
       "Request - Get url, http://h.test/a#:@ then http://u:***@k.test/b?x=a:b@c#:@"},
      {"printed list",
       "['http://h.test/a#:@', 'http://h.test/b?x=a:b@c', 'http://u:p@h.test/c#:@@']",
       "['http://h.test/a#:@', 'http://h.test/b?x=a:b@c', 'http://u:***@h.test/c#:@@']"},
      {"JSON", R"({"url":"http://h.test/x?y=a:b@c","proxy":"u:p@k.test:1"})",
       R"({"url":"http://h.test/x?y=a:b@c","proxy":"u:***@k.test:1"})"},
      {"error text", "could not fetch http://h.test/x?y=a:b@c: connection refused",
       "could not fetch http://h.test/x?y=a:b@c: connection refused"},
      {"error text naming the proxy", "http://h.test/#:@ through u:p@proxy.test:3128 refused",
       "http://h.test/#:@ through u:***@proxy.test:3128 refused"},
      {"links without a host", "repeat.html#:@ and /eval.html#:let-@?x=a:b@c",
       "repeat.html#:@ and /eval.html#:let-@?x=a:b@c"},
      {"address in the query of a quoted address", "['http://h.test/?n=http://u:p@k.test', 'x']",
       "['http://h.test/?n=http://u:***@k.test', 'x']"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mask_password(c.in), c.out) << c.name;
    EXPECT_EQ(mask_password(c.out), c.out) << c.name << " (masked twice)";
  }
}

// A "/", "?", "#" or "\" in a password ends the host part early, and what is
// left of it names no port: the password runs to the address's last "@".
// A bare "user:password@host" glued to a word or an address is a token of
// its own.
TEST(UrlSplit, MaskPasswordThatEndsTheHostPartEarlyOrIsGluedToAWord) {
  struct {
    const char* name;
    const char* in;
    const char* out;
  } cases[] = {
      {"slash", "http://u:S3cr3tK/q@site.test/", "http://u:***@site.test/"},
      {"question mark", "https://u:S3cr3tK?q@site.test/a", "https://u:***@site.test/a"},
      {"number sign", "http://u:S3cr3tK#q@site.test/", "http://u:***@site.test/"},
      {"backslash", "http://u:S3\\cr/3tK@site.test/", "http://u:***@site.test/"},
      {"\"@\" and \"/\"", "http://u:p@ss:w/rd@site.test:81/a", "http://u:***@site.test:81/a"},
      {"no scheme", "u:S3cr3tK/q@site.test/", "u:***@site.test/"},
      {"in a message",
       "could not fetch http://u:s3cr3tk/q@site.test/: malformed address: Port number was not a "
       "decimal number",
       "could not fetch http://u:***@site.test/: malformed address: Port number was not a "
       "decimal number"},
      {"JSON", R"({"url":"http://u:S3/q@site.test/","title":"a@b"})",
       R"({"url":"http://u:***@site.test/","title":"a@b"})"},
      {"quoted in a list", "['http://u:S3/q@h', 'x@y']", "['http://u:***@h', 'x@y']"},
      {"glued to a word by \"/\"", "proxies/u:p@proxy.test:3128", "proxies/u:***@proxy.test:3128"},
      {"glued to an address by \",\"", "http://site.test/,u:p@proxy.test:3128",
       "http://site.test/,u:***@proxy.test:3128"},
      {"glued to a path by \";\"", "see http://site.test/a;u:p@proxy.test now",
       "see http://site.test/a;u:***@proxy.test now"},
      {"glued to a query by \",\"", "http://site.test/?a=1,u:p@proxy.test",
       "http://site.test/?a=1,u:***@proxy.test"},
      // A host part that names a port, or none, keeps the rest as written.
      {"port and a path", "http://site.test:8080/a:b@c", "http://site.test:8080/a:b@c"},
      {"IPv6 host", "http://[::1]:8080/a:b@c", "http://[::1]:8080/a:b@c"},
      {"no port, \":@\" later", "http://site.test/a:b@c?d:e@f", "http://site.test/a:b@c?d:e@f"},
      {"port not a number, no \"@\"", "http://site.test:8O/a", "http://site.test:8O/a"},
      // Digits cut by "/", "?" or "#" are a port, as every reader of
      // addresses takes them: host "admin", port 1234, nothing to mask.
      {"digits then \"/\": a port", "http://admin:1234/abc@site.test/",
       "http://admin:1234/abc@site.test/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mask_password(c.in), c.out) << c.name;
    EXPECT_EQ(mask_password(c.out), c.out) << c.name << " (masked twice)";
  }

  const auto span = find_password("http://u:S3cr3tK/q@site.test/");
  ASSERT_TRUE(span.has_value());
  EXPECT_EQ(span->colon, 8u);
  EXPECT_EQ(span->at, 18u);
  EXPECT_FALSE(find_password("http://site.test:8080/a:b@c").has_value());
}

// The user information of one known address, masked wherever it stands
// whole, however the text around it reads; the password's characters
// elsewhere, inside words, are kept.
TEST(UrlSplit, HideUserinfoMasksTheWholeUserInformationOnly) {
  struct {
    const char* address;
    const char* userinfo;
    const char* text;
    const char* hidden;
  } cases[] = {
      {"https://alice:s3 cr@t@site.test/a", "alice:s3 cr@t@",
       "see http://alice:s3 cr@t@site.test/b and alice:s3 cr@t@x",
       "see http://alice:***@site.test/b and alice:***@x"},
      {"http://u:o@site.test:8080/", "u:o@",
       "connection refused by site.test port 8080 for 'ftp://u:o@proxy'",
       "connection refused by site.test port 8080 for 'ftp://u:***@proxy'"},
      {"http://user:p@ss@proxy.test:3128", "user:p@ss@", "proxy 'user:p@ss@proxy.test:3128'",
       "proxy 'user:***@proxy.test:3128'"},
      {"http://alice@site.test/", "", "alice:s3cret@x", "alice:s3cret@x"},
      {"http://site.test/a:b@c", "", "http://site.test/a:b@c", "http://site.test/a:b@c"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(password_userinfo(c.address), c.userinfo) << c.address;
    EXPECT_EQ(hide_userinfo(c.text, c.userinfo), c.hidden) << c.address;
  }
}

TEST(UrlSplit, PortIsNumber) {
  struct {
    const char* netloc;
    bool number;
  } cases[] = {
      {"site.test", true},        {"site.test:8080", true},    {"site.test:", true},
      {"u:p@site.test:81", true}, {"[::1]:8080", true},        {"[::1]", true},
      {"u:S3cr3tK", false},       {"u:p@site.test:8O", false}, {"[::1]x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(port_is_number(c.netloc), c.number) << c.netloc;
}

size_t text_bytes(const std::string& s) { return s.size(); }

TEST(LruCacheTest, DropsLeastRecentlyUsed) {
  using Cache = LruCache<std::string>;
  // Room for two entries with one-letter keys and values.
  Cache cache(2 * (Cache::kEntryOverhead + 2), 16, &text_bytes);
  cache.put("a", "1");
  cache.put("b", "2");
  EXPECT_EQ(cache.get("a"), "1");  // "b" is now the oldest
  cache.put("c", "3");
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_FALSE(cache.get("b").has_value());
  EXPECT_EQ(cache.get("a"), "1");
  cache.put("a", "x");  // replacing refreshes, too
  cache.put("d", "4");
  EXPECT_EQ(cache.get("a"), "x");
  EXPECT_FALSE(cache.get("c").has_value());
}

TEST(LruCacheTest, BoundedInBytes) {
  using Cache = LruCache<std::string>;
  const size_t bound = 3 * Cache::kEntryOverhead + 400;
  Cache cache(bound, 64, &text_bytes);
  struct {
    const char* name;
    std::string key;
    std::string value;
    bool stored;
    std::vector<std::string> kept;  // keys, oldest first
  } steps[] = {
      {"small", "a", std::string(10, 'x'), true, {"a"}},
      {"large value", "b", std::string(300, 'y'), true, {"a", "b"}},
      {"larger value evicts the oldest first", "c", std::string(200, 'z'), true, {"b", "c"}},
      {"key over its limit", std::string(65, 'k'), "v", false, {"b", "c"}},
      {"entry over the whole bound", "d", std::string(bound, 'w'), false, {"b", "c"}},
      {"a bigger value under a kept key", "c", std::string(390, 'z'), true, {"c"}},
  };
  for (const auto& s : steps) {
    EXPECT_EQ(cache.put(s.key, s.value), s.stored) << s.name;
    EXPECT_LE(cache.bytes(), bound) << s.name;
    EXPECT_EQ(cache.size(), s.kept.size()) << s.name;
    size_t bytes = 0;
    for (const std::string& key : s.kept) {
      auto value = cache.get(key);
      ASSERT_TRUE(value.has_value()) << s.name << ": " << key;
      bytes += cache.cost(key, *value);
    }
    EXPECT_EQ(cache.bytes(), bytes) << s.name;
  }
}

TEST(UrlparseCached, AnswersLikeAFreshSplitAndStaysBounded) {
  const std::string name = "BoundTest";
  // Addresses just short enough to be kept: about four times the bound.
  const std::string path(kUrlCacheMaxKeyBytes - 40, 'p');
  const size_t count = 4 * kUrlCacheMaxBytes / (2 * kUrlCacheMaxKeyBytes);
  for (size_t i = 0; i < count; ++i) {
    const std::string url = "http://h" + std::to_string(i) + ".test/" + path + ";x?q#f";
    ASSERT_EQ(urlparse_cached(name, url), url_split(url)) << i;
    ASSERT_EQ(urlparse_cached(name, url), url_split(url)) << i << " (cached)";
    ASSERT_LE(urlparse_cache_bytes(name), kUrlCacheMaxBytes) << i;
  }
  EXPECT_GT(urlparse_cache_size(name), count / 8);
  EXPECT_LT(urlparse_cache_size(name), count / 2);
  EXPECT_EQ(urlparse_cache_size("NeverUsed"), 0u);
  EXPECT_EQ(urlparse_cache_bytes("NeverUsed"), 0u);
}

TEST(UrlparseCached, VeryLongAddressesAreSplitButNotKept) {
  const std::string name = "LongTest";
  const std::string path(100 * 1024, 'a');
  for (int i = 0; i < 20; ++i) {
    const std::string url = "http://h" + std::to_string(i) + ".test/" + path;
    ASSERT_EQ(urlparse_cached(name, url), url_split(url)) << i;
  }
  EXPECT_EQ(urlparse_cache_size(name), 0u);
}

TEST(UrlparseCached, FailuresReachTheCallerAndAreNotCached) {
  const std::string name = "FailTest";
  EXPECT_THROW(urlparse_cached(name, "http://[x"), std::invalid_argument);
  EXPECT_THROW(urlparse_cached(name, "http://[x"), std::invalid_argument);
  EXPECT_EQ(urlparse_cache_size(name), 0u);
}

TEST(UrlparseCached, ConcurrentCallersAcrossCaches) {
  std::vector<std::string> urls;
  for (int i = 0; i < 300; ++i)
    urls.push_back("http://w" + std::to_string(i) + ".test/a/b?x=" + std::to_string(i));
  std::vector<int> mismatches(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      const char* name = t % 2 ? "ConcurrentA" : "ConcurrentB";
      for (int i = 0; i < 3000; ++i) {
        const std::string& url = urls[(i * 7 + t) % urls.size()];
        if (!(urlparse_cached(name, url) == url_split(url))) ++mismatches[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
  EXPECT_EQ(urlparse_cache_size("ConcurrentA"), urls.size());
}

}  // namespace
}  // namespace audit
