// The test CA: made once per test binary at first use, in a temporary folder removed at exit.
// Its server certificate covers localhost, IP 127.0.0.1 and the test host names below.
// Thread-safe: get() and issue() may be called from any thread.
#ifndef AUDIT_TESTS_SUPPORT_TEST_CA_H_
#define AUDIT_TESTS_SUPPORT_TEST_CA_H_

#include <string>
#include <string_view>
#include <vector>

namespace audit::testing {

// DNS names on every server certificate besides "localhost" and IP 127.0.0.1.
inline constexpr std::string_view kTestHostNames[] = {
    "site.test",     "www.site.test", "other.test", "www.other.test",
    "sub.site.test", "services.test", "proxy.test"};

struct TestCa {
  std::string ca_file;              // PEM of the CA, to pass as CA_FILE to the client
  std::string cert_file, key_file;  // the server's, signed by the CA
  // A self-signed certificate with the same names, NOT signed by the CA.
  std::string untrusted_cert_file, untrusted_key_file;

  struct Pair {
    std::string cert_file, key_file;
  };
  // A server certificate signed by the CA for the default names plus `extra_names` (cached).
  // Throws std::runtime_error when OpenSSL fails.
  Pair issue(const std::vector<std::string>& extra_names) const;

  static const TestCa& get();  // throws std::runtime_error when the CA cannot be made
};

}  // namespace audit::testing

#endif  // AUDIT_TESTS_SUPPORT_TEST_CA_H_
