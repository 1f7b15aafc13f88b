/*
 * Table-driven tests of the address helpers: each row pairs an input with its expected result and
 * streams the input into any failure message, so a failing row names itself. They pin down where
 * user information ends, the normal form of paths and queries and that it is stable, escaping of
 * query values, the profile and geolocation addresses, the JSON body member by member, and the
 * media-type checks.
 */
#include "request/addresses.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace audit {
namespace {

TEST(Addresses, UserInformationIsStripped) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"http://user:pw@site.test/a?b=c@d", "http://site.test/a?b=c@d"},
      {"https://u@site.test:8080", "https://site.test:8080"},
      {"http://site.test/x@y", "http://site.test/x@y"},
      {"http://a:p@ss@site.test/", "http://site.test/"},
  };
  // Credentials before the last "@" of the host part go; an "@" in the path or query stays, and so
  // does a port.
  for (const auto& c : cases) EXPECT_EQ(strip_userinfo(c.in), c.out) << c.in;
}

TEST(Addresses, NormalRest) {
  struct {
    const char* rest;
    const char* normal;
  } cases[] = {
      {"/caf%c3%a9", "/caf%C3%A9"},
      {"/caf%C3%A9", "/caf%C3%A9"},
      {"/%7Euser", "/~user"},
      {"/%7euser/%41%2d%2E%5f%30", "/~user/A-._0"},
      {"/a%2fb?q=%3d%26x%20y", "/a%2Fb?q=%3D%26x%20y"},  // reserved and blank stay escaped
      // A lone "%" is escaped, so no escape forms behind it.
      {"/100%", "/100%25"},
      {"/%g1/%4", "/%25g1/%254"},
      {"/%%41", "/%25A"},
      {"/r/%%34%31", "/r/%2541"},
      {"/r/%2541", "/r/%2541"},
      // Dot segments go once decoded, in the path only.
      {"/r/%2e%2e/up1", "/up1"},
      {"/r/%2E/a", "/r/a"},
      {"/a/./b/../c", "/a/c"},
      {"/..", "/"},
      {"/a/..?q=/../x", "/?q=/../x"},
      {"/a.b/c..d", "/a.b/c..d"},
      {"?x=%2e%2e", "?x=.."},
      {"", ""},
  };
  // Each row is checked twice: its input, then its expected output, which must come back
  // unchanged.
  for (const auto& c : cases) {
    EXPECT_EQ(normal_rest(c.rest), c.normal) << c.rest;
    // Normalising a normal form changes nothing.
    EXPECT_EQ(normal_rest(c.normal), c.normal) << c.rest;
  }
}

TEST(Addresses, RedactHidesEveryOccurrenceOfAKey) {
  // Both occurrences of K1 are replaced; the empty secret changes nothing.
  EXPECT_EQ(redact("key=K1&x=K1", {"K1", ""}), "key=***&x=***");
}

TEST(Addresses, QueryValueEncodesEverythingButUnreserved) {
  // Reserved characters and the blank are escaped, while "~", ".", "_" and "-" stay.
  EXPECT_EQ(encode_query_value("http://site.test/a b?x=1&y=2#f~._-"),
            "http%3A%2F%2Fsite.test%2Fa%20b%3Fx%3D1%26y%3D2%23f~._-");
  // Each byte of a two-byte UTF-8 character is escaped on its own, in upper case.
  EXPECT_EQ(encode_query_value("\xC5\x82"), "%C5%82");
}

TEST(Addresses, ProfileAboutAddress) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"https://plus.test/+me?rel=author", "https://plus.test/+me/about"},
      {"https://plus.test/+me?rel=author/posts", "https://plus.test/+me/posts/about"},
      {"https://plus.test/+me", "https://plus.test/+me/about"},
      {"http://plus.test/\xC5\x82?rel=author", "http://plus.test/\xC5\x82/about"},
  };
  // "?rel=author" is removed wherever it stands, so text after it stays before "/about".
  for (const auto& c : cases) EXPECT_EQ(googleplus_about_url(c.in), c.out) << c.in;
  // Rejected: texts with no scheme, a network-path address, schemes other than http and https, and
  // addresses with an empty host.
  for (const char* rejected : {"None", "Empty", "", "plus.test/+me", "//plus.test/+me",
                               "ftp://plus.test/x", "file:///etc/passwd", "http:///x"}) {
    EXPECT_THROW(googleplus_about_url(rejected), std::invalid_argument) << rejected;
  }
}

TEST(Addresses, PlusOneBodyMemberByMember) {
  // The address carries a query and a non-ASCII character, both of which must survive a parse
  // unchanged.
  auto body = nlohmann::json::parse(plusone_payload("http://site.test/?a=1&b=\xC5\x82", "x"));
  // Exactly six members at the top and five in params: nothing extra is written.
  ASSERT_EQ(body.size(), 6u);
  EXPECT_EQ(body["method"], "pos.plusones.get");
  EXPECT_EQ(body["id"], "p");
  EXPECT_EQ(body["jsonrpc"], "2.0");
  EXPECT_EQ(body["key"], "x");
  EXPECT_EQ(body["apiVersion"], "v1");
  const auto& params = body["params"];
  ASSERT_EQ(params.size(), 5u);
  // "nolog" must be the text "true", not a JSON boolean.
  ASSERT_TRUE(params["nolog"].is_string());
  EXPECT_EQ(params["nolog"], "true");
  EXPECT_EQ(params["id"], "http://site.test/?a=1&b=\xC5\x82");
  EXPECT_EQ(params["source"], "widget");
  EXPECT_EQ(params["userId"], "@viewer");
  EXPECT_EQ(params["groupId"], "@self");
  // An address that is not UTF-8 cannot be written.
  EXPECT_ANY_THROW(plusone_payload("http://site.test/\xFF", "x"));
}

TEST(Addresses, SiteFilesAndGeolocation) {
  // Joined as they stand: user information and port are kept.
  EXPECT_EQ(site_file_url("https", "u:p@site.test:8443", "/robots.txt"),
            "https://u:p@site.test:8443/robots.txt");
  // The service host keeps its port; key and address go into the query as given.
  EXPECT_EQ(geolocation_url("geo.test:4443", "K", "10.0.0.1"),
            "https://geo.test:4443/v3/ip-city/?key=K&ip=10.0.0.1");
}

TEST(Addresses, ImageMediaType) {
  struct {
    const char* content_type;
    bool image;
  } cases[] = {
      {"image/x-icon", true},
      {"image/vnd.microsoft.icon", true},
      {"IMAGE/X-ICON", true},
      {"image/x-icon; charset=binary", true},
      {" image/x-icon ", true},
      {"image/png", true},
      {"Image/SVG+XML", true},
      {"image/", false},
      {"image", false},
      {"text/html; charset=utf-8", false},
      {"application/octet-stream", false},
      {"", false},
  };
  // Case, parameters and surrounding blanks do not matter; "image/" and "image" alone are not
  // image types.
  for (const auto& c : cases) EXPECT_EQ(is_image_type(c.content_type), c.image) << c.content_type;
}

TEST(Addresses, HtmlMediaType) {
  struct {
    const char* content_type;
    bool html;
  } cases[] = {
      {"text/html", true},
      {"Text/HTML ; charset=UTF-8", true},
      {"application/xhtml+xml", true},
      {" APPLICATION/XHTML+XML;q=1", true},
      {"application/pdf", false},
      {"text/plain; charset=utf-8", false},
      {"text/htmlx", false},
      {"text/ html", false},
      {"", false},
  };
  // A blank inside the type ("text/ html") or a longer subtype ("text/htmlx") is not HTML.
  for (const auto& c : cases) EXPECT_EQ(is_html_type(c.content_type), c.html) << c.content_type;
}

}  // namespace
}  // namespace audit
