/*
 * Unit tests for the response types and for the HTTP client's helpers that send nothing. They
 * cover header merging, the no-reply rules, charset parsing and decoding, cookie-list parsing, URL
 * requoting and the host names looked up for a target and proxy. Each case table is checked entry
 * by entry, and the entry's input is streamed into the failure message.
 */
#include "request/reply.h"

#include <gtest/gtest.h>

#include <functional>

#include "request/http_client.h"

namespace audit {
namespace {

TEST(HeaderMap, NamesMatchWithoutCaseAndRepeatsJoin) {
  HeaderMap h;
  h.add("Content-Type", "text/html");
  h.add("Set-Cookie", "a=1");
  h.add("set-cookie", "b=2");
  EXPECT_EQ(h.at("CONTENT-TYPE"), "text/html");
  EXPECT_EQ(h.at("Set-Cookie"), "a=1, b=2");
  EXPECT_EQ(h.size(), 2u);
  EXPECT_EQ(h.entries()[1].first, "Set-Cookie");  // first spelling kept
  EXPECT_EQ(h.find("content-length"), nullptr);
  EXPECT_THROW(h.at("content-length"), std::out_of_range);
  // Equality ignores the order and case of names, so a map built in lowercase and in reverse order
  // still matches.
  EXPECT_EQ(h, (HeaderMap{{"set-cookie", "a=1, b=2"}, {"content-type", "text/html"}}));
}

TEST(HeaderMap, RepeatedFieldsKeepEveryValueInArrivalOrder) {
  // A value with commas of its own shows why values() keeps values apart: the joined text cannot
  // be split back.
  const std::string dated = "a=1; Expires=Wed, 21 Oct 2037 07:28:00 GMT; Path=/";
  HeaderMap h;
  h.add("Set-Cookie", dated);
  h.add("Content-Type", "text/html");
  h.add("set-cookie", "b=2");
  h.add("X-Empty", "");
  using Values = std::vector<std::string>;
  EXPECT_EQ(h.values("SET-COOKIE"), (Values{dated, "b=2"}));
  EXPECT_EQ(h.at("set-cookie"), dated + ", b=2");  // the joined view stays
  // An empty value still counts as one value.
  EXPECT_EQ(h.values("X-Empty"), Values{""});
  EXPECT_TRUE(h.values("Content-Length").empty());
  const std::vector<HeaderMap::Field> expected = {
      {"Set-Cookie", {dated, "b=2"}}, {"Content-Type", {"text/html"}}, {"X-Empty", {""}}};
  EXPECT_EQ(h.fields(), expected);
  // set drops every earlier value of the name, in both views.
  h.set("set-cookie", "c=3");
  EXPECT_EQ(h.values("Set-Cookie"), Values{"c=3"});
  EXPECT_EQ(h.at("Set-Cookie"), "c=3");
  h.clear();
  EXPECT_TRUE(h.fields().empty());
}

TEST(HeaderMap, StatusLineStartsAFreshMap) {
  HeaderMap h;
  // The test expects each status line to start over, so the 301 block's Location is gone. The
  // value's blanks are trimmed, and neither the blank line nor the line without a colon adds a
  // field.
  for (const char* line : {"HTTP/1.1 301 Moved\r\n", "Location: /a\r\n", "HTTP/1.1 200 OK\r\n",
                           "Content-Type:  text/plain \r\n", "\r\n", "junk without colon\r\n"}) {
    add_header_line(h, line);
  }
  EXPECT_EQ(h, (HeaderMap{{"Content-Type", "text/plain"}}));
}

TEST(Reply, NoReplyPassesTheSuccessTestButHasNoField) {
  Reply none;
  EXPECT_FALSE(none.has_reply());
  EXPECT_TRUE(none.ok());
  EXPECT_EQ(reply_to_text(none), "no reply");
  // Each accessor is wrapped so that one loop can check that all of them throw; the index names
  // any that does not.
  const std::function<void()> reads[] = {
      [&] { none.status_code(); }, [&] { none.content(); },  [&] { none.text(); },
      [&] { none.headers(); },     [&] { none.encoding(); }, [&] { none.history(); },
      [&] { none.cookies(); },
  };
  for (size_t i = 0; i < std::size(reads); ++i) {
    EXPECT_THROW(reads[i](), std::runtime_error) << "field " << i;
  }
}

TEST(Reply, SuccessIsStatusBelow400) {
  for (int status : {200, 301, 399, 400, 404, 500}) {
    ReplyData d;
    d.status_code = status;
    d.content = "abc";
    Reply r(d);
    // 399 passes and 400 fails, the two edges of the status test.
    EXPECT_EQ(r.ok(), status < 400) << status;
    EXPECT_EQ(reply_to_text(r), "reply(status=" + std::to_string(status) + ", bytes=3)");
  }
}

TEST(Reply, CharsetOfContentType) {
  struct {
    const char* content_type;
    std::optional<std::string> expected;
  } cases[] = {
      {"text/html; charset=UTF-8", "UTF-8"},
      {"text/html;charset=\"iso-8859-2\"", "iso-8859-2"},
      {"text/html; q=1; CHARSET = windows-1250 ", "windows-1250"},
      {"text/html", std::nullopt},
      {"text/html; charset=", std::nullopt},
      {"", std::nullopt},
  };
  // The cases cover a quoted value, no blank after ";", another parameter before the charset, a
  // capitalised name with blanks around "=", and empty or absent charsets.
  for (const auto& c : cases) EXPECT_EQ(charset_of(c.content_type), c.expected) << c.content_type;
}

TEST(Reply, TextIsDecodedFromTheNamedEncoding) {
  struct {
    const char* name;
    std::string bytes;
    std::optional<std::string> encoding;
    std::string expected;
  } cases[] = {
      {"latin2",
       "Zak\xB3"
       "ad",
       "ISO-8859-2",
       "Zak\xC5\x82"
       "ad"},
      {"utf-8 kept", "\xC5\x82", "utf-8", "\xC5\x82"},
      {"none reads utf-8", "\xC5\x82", std::nullopt, "\xC5\x82"},
      {"invalid utf-8 replaced",
       "a\xFF"
       "b",
       std::nullopt,
       "a\xEF\xBF\xBD"
       "b"},
      {"unknown encoding reads utf-8", "ok", "x-no-such", "ok"},
      {"invalid in encoding replaced",
       "a\xE9"
       "b",
       "ASCII",
       "a\xEF\xBF\xBD"
       "b"},
  };
  // The cases check a real conversion, UTF-8 names and no name both going through the UTF-8 check,
  // an unknown name falling back to it, and a byte the named charset rejects becoming the three
  // bytes of U+FFFD.
  for (const auto& c : cases) {
    EXPECT_EQ(decode_to_utf8(c.bytes, c.encoding), c.expected) << c.name;
  }
}

TEST(Reply, CookieListBecomesDomainPathNameTable) {
  // The lines follow libcurl's Netscape cookie-list form: domain, subdomain flag, path, secure
  // flag, expiry, name, value. A "#HttpOnly_" prefix marks an HttpOnly cookie.
  CookieTable t = parse_cookie_list({
      "site.test\tFALSE\t/\tFALSE\t0\ta\t1",
      "#HttpOnly_site.test\tFALSE\t/\tTRUE\t1893456000\tb\t2",
      ".site.test\tTRUE\t/x\tFALSE\t0\tc\t3",
      "broken line",
  });
  // Two domains result: the prefixed line joins the plain one under "site.test", the leading-dot
  // domain stays apart, and the broken line is dropped.
  ASSERT_EQ(t.size(), 2u);
  ASSERT_EQ(t.at("site.test").size(), 1u);
  const auto& root = t.at("site.test").at("/");
  ASSERT_EQ(root.size(), 2u);
  EXPECT_EQ(root.at("a").value, "1");
  EXPECT_TRUE(root.at("b").http_only);
  EXPECT_TRUE(root.at("b").secure);
  EXPECT_EQ(root.at("b").expires, 1893456000);
  EXPECT_EQ(t.at(".site.test").at("/x").at("c").value, "3");
}

TEST(HttpClient, RequoteEncodesBlanksControlsAndHighBytesOutsideTheHost) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"http://site.test/a b", "http://site.test/a%20b"},
      {"http://site.test/%20x?q=%C5%82", "http://site.test/%20x?q=%C5%82"},
      {"http://site.test/\xC5\x82?\x01", "http://site.test/%C5%82?%01"},
      {"http://\xC5\x82"
       "a.test/",
       "http://\xC5\x82"
       "a.test/"},
      {"http://site.test", "http://site.test"},
      // No request line carries a raw backslash.
      {"http://site.test/a\\b?q=\\", "http://site.test/a%5Cb?q=%5C"},
  };
  for (const auto& c : cases) {
    // Existing %-escapes stay as they are, and raw blanks, control bytes and high bytes in the
    // path and query are escaped. The host is left as it came.
    EXPECT_EQ(requote_url(c.in), c.out) << c.in;
    // The quick test may say "yes" in vain (an international host), never "no".
    if (std::string(c.in) != c.out) {
      EXPECT_TRUE(needs_requote(c.in)) << c.in;
    }
  }
  // An address that is already fully escaped reports no need for the pass.
  EXPECT_FALSE(needs_requote("http://site.test/%20x?q=%C5%82"));
}

TEST(HttpClient, NamesLibcurlLooksUp) {
  using Names = std::vector<LookupName>;
  const std::string target = "http://Site.Test/x";
  struct {
    std::string url;
    std::optional<std::string> proxy;
    Names names;
  } cases[] = {
      {target, std::nullopt, {{"site.test", 80}}},
      {"https://site.test:8443/x", std::nullopt, {{"site.test", 8443}}},
      {"https://site.test/x", std::nullopt, {{"site.test", 443}}},
      {"http://127.0.0.1:8080/", std::nullopt, {}},
      {"http://[::1]/", std::nullopt, {}},
      {target, "", {{"site.test", 80}}},  // the empty text is no proxy
      {target, "proxy.test:3128", {{"proxy.test", 3128}}},
      {target, "proxy.test", {{"proxy.test", 1080}}},
      {target, "http://proxy.test", {{"proxy.test", 1080}}},
      {target, "https://proxy.test", {{"proxy.test", 443}}},
      {target, "HTTP://u:p@Proxy.Test:8080", {{"proxy.test", 8080}}},
      {target, "127.0.0.1:3128", {}},
      {target, "socks5h://proxy.test:9050", {{"proxy.test", 9050}}},
      {target, "socks4a://proxy.test", {{"proxy.test", 1080}}},
      {target, "socks5://proxy.test", {{"proxy.test", 1080}, {"site.test", 80}}},
      {target, "socks://proxy.test", {{"proxy.test", 1080}, {"site.test", 80}}},  // SOCKS5
      {target, "SOCKS4://127.0.0.1", {{"site.test", 80}}},
      {target, "socks4://127.0.0.1:1080", {{"site.test", 80}}},
  };
  // Expected names: the target host in lowercase with its scheme's default port, and nothing for
  // IP literals. A proxy without a port, or with an http scheme, uses 1080, and an https proxy
  // uses 443. Any user info is dropped.
  for (const auto& c : cases) {
    const std::string name = c.url + " via " + c.proxy.value_or("(none)");
    // With socks5h and socks4a the proxy resolves the target, so only the proxy is listed. With
    // socks5 and socks4 the target is resolved here and follows the proxy, and a proxy given as an
    // IP literal drops out.
    Names got = names_to_resolve(c.url, c.proxy);
    ASSERT_EQ(got.size(), c.names.size()) << name;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].host, c.names[i].host) << name;
      EXPECT_EQ(got[i].port, c.names[i].port) << name;
    }
  }
}

}  // namespace
}  // namespace audit
