/*
 * Checks the resolver functions without any network: pin parsing and the forms it rejects,
 * matching of pins and hosts in their one form, the lookup order of resolve_host, and port
 * matching in pinned_address. A RecordingResolver stands in for the system resolver, so each case
 * can also assert whether the system was asked at all.
 */
#include "request/resolver.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "request/request_test_env.h"

namespace audit {
namespace {

TEST(Resolver, PinsParse) {
  auto pin = parse_resolve_pin("+Site.Test:8080:127.0.0.1");
  ASSERT_TRUE(pin);
  EXPECT_EQ(pin->host, "site.test");
  EXPECT_EQ(pin->port, 8080);
  EXPECT_EQ(pin->address, "127.0.0.1");
  // Only the first address of a comma list counts, with its brackets removed.
  EXPECT_EQ(parse_resolve_pin("v6.test:443:[::1],127.0.0.1")->address, "::1");
  // Each bad entry hits one rejection: empty, no colon, one colon, a non-numeric port, an empty
  // host, an empty address.
  for (const char* bad : {"", "site.test", "site.test:80", "site.test:x:1.2.3.4", ":80:1.2.3.4",
                          "-site.test:80", "site.test:80:"}) {
    EXPECT_FALSE(parse_resolve_pin(bad)) << bad;
  }
}

// Pins and looked-up names compare in the host's one form, whichever way
// either writes it: in Unicode or IDNA, fully qualified or not.
TEST(Resolver, PinsMatchTheHostInItsOneForm) {
  struct {
    const char* pin;
    const char* host;
    std::vector<std::string> libcurl_pins;  // the pin as libcurl is given it
  } cases[] = {
      {"b\303\274cher.test:80:127.0.0.1",
       "xn--bcher-kva.test",
       {"xn--bcher-kva.test:80:127.0.0.1", "xn--bcher-kva.test.:80:127.0.0.1"}},
      {"+B\303\234CHER.test:80:127.0.0.1",
       "b\303\274cher.test",
       {"+xn--bcher-kva.test:80:127.0.0.1", "+xn--bcher-kva.test.:80:127.0.0.1"}},
      {"xn--bcher-kva.test:80:127.0.0.1",
       "b\303\274cher.test.",
       {"xn--bcher-kva.test:80:127.0.0.1", "xn--bcher-kva.test.:80:127.0.0.1"}},
      {"site.test:80:127.0.0.1",
       "site.test.",
       {"site.test:80:127.0.0.1", "site.test.:80:127.0.0.1"}},
      {"Site.Test.:80:[::1],127.0.0.1",
       "site.test",
       {"site.test:80:[::1],127.0.0.1", "site.test.:80:[::1],127.0.0.1"}},
  };
  // Each case is checked both ways: the lookup matches on port 80, and libcurl gets the normalised
  // host plus its fully qualified twin, with the "+" and the address list kept as written.
  for (const auto& c : cases) {
    EXPECT_TRUE(pinned_address({c.pin}, c.host, 80)) << c.pin << " for " << c.host;
    EXPECT_EQ(libcurl_pins(c.pin), c.libcurl_pins) << c.pin;
  }
  EXPECT_EQ(libcurl_pins("not a pin"), std::vector<std::string>{"not a pin"});
}

TEST(Resolver, HostLookupOrder) {
  // site.test is pinned on 8443 only, while resolve_host looks up with port 0, so the site.test
  // cases show the port being ignored.
  const std::vector<std::string> pins = {"site.test:8443:127.0.0.1", "v6.test:80:[::1]"};
  struct {
    const char* host;
    bool resolve_only;
    const char* expected;  // nullptr: fails
    bool asks_system;
  } cases[] = {
      {"site.test", true, "127.0.0.1", false},  // pinned on any port
      {"SITE.TEST", true, "127.0.0.1", false},
      {"v6.test", true, "::1", false},
      {"127.0.0.1", true, "127.0.0.1", false},  // a literal yields itself
      {"::1", true, "::1", false},
      {"fe80::1", false, "fe80::1", false},  // no lookup for a literal
      {"known.test", true, nullptr, false},  // not pinned: never asks the system
      {"known.test", false, "10.1.2.3", true},
      {"unknown.test", false, nullptr, true},
      {"", false, nullptr, false},
  };
  // A fresh RecordingResolver per case means asked holds only this case's calls.
  for (const auto& c : cases) {
    testing::RecordingResolver system;
    if (c.expected != nullptr) {
      EXPECT_EQ(resolve_host(c.host, pins, c.resolve_only, system), c.expected) << c.host;
    } else {
      EXPECT_THROW(resolve_host(c.host, pins, c.resolve_only, system), std::runtime_error)
          << c.host;
    }
    // Checked after both outcomes: a failing case with asks_system false shows the error arose
    // before the system resolver.
    EXPECT_EQ(system.asked.size(), c.asks_system ? 1u : 0u) << c.host;
  }
}

// Port 0 means any port, and 443 misses because the only pin is on 8443.
TEST(Resolver, PinnedAddressHonoursThePort) {
  const std::vector<std::string> pins = {"site.test:8443:127.0.0.1"};
  EXPECT_EQ(pinned_address(pins, "site.test", 8443), "127.0.0.1");
  EXPECT_EQ(pinned_address(pins, "site.test", 0), "127.0.0.1");
  EXPECT_FALSE(pinned_address(pins, "site.test", 443));
  EXPECT_TRUE(is_ip_literal("[::1]"));
  EXPECT_TRUE(is_ip_literal("10.0.0.1"));
  EXPECT_FALSE(is_ip_literal("site.test"));
  EXPECT_FALSE(is_ip_literal("10.0.0"));
}

}  // namespace
}  // namespace audit
