/*
 * Builds a test certificate authority once, on first use, in a fresh temporary folder, and writes
 * everything as PEM files. It makes a P-256 CA key, a self-signed CA certificate, a default server
 * certificate signed by the CA, and a self-signed server certificate with the same names that the
 * CA did not sign. One State object, a function-local static, holds the keys, the paths and a
 * cache of issued server certificates, and removes the folder at exit. issue() takes the State's
 * mutex before it reads or fills that cache.
 */
#include "tests/support/test_ca.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace audit::testing {
namespace {

struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct X509Free {
  void operator()(X509* p) const { X509_free(p); }
};
struct ExtFree {
  void operator()(X509_EXTENSION* p) const { X509_EXTENSION_free(p); }
};
struct BioFree {
  void operator()(BIO* p) const { BIO_free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Cert = std::unique_ptr<X509, X509Free>;

// Every OpenSSL step reports failure through here, so callers of get() and issue() get a
// std::runtime_error that names the step instead of a null pointer.
void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test CA: ") + what + " failed");
}

Key make_key() {
  // P-256 keys take microseconds where RSA takes a noticeable part of a second.
  Key key(EVP_EC_gen("P-256"));
  check(key != nullptr, "key generation");
  return key;
}

// The context names both issuer and subject, so that value strings such as "hash" and
// "keyid:always" can read the keys of either. The extension is appended at the end (-1), and the
// unique_ptr frees this object once it has been added.
void add_ext(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  std::unique_ptr<X509_EXTENSION, ExtFree> ext(
      X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str()));
  check(ext != nullptr && X509_add_ext(cert, ext.get(), -1) == 1, "certificate extension");
}

// A certificate for `key`, signed by `issuer`/`issuer_key`, or self-signed when `issuer` is null.
Cert make_cert(EVP_PKEY* key, const std::string& common_name, bool is_ca,
               const std::string& alt_names, X509* issuer, EVP_PKEY* issuer_key) {
  Cert cert(X509_new());
  check(cert != nullptr, "X509_new");
  X509* x = cert.get();
  // Version 2 is X.509 v3, the version that carries extensions.
  X509_set_version(x, 2);
  uint64_t serial = 0;
  check(RAND_bytes(reinterpret_cast<unsigned char*>(&serial), sizeof serial) == 1, "RAND_bytes");
  // The shift clears the top bit of the 64 random bits, so the serial stays below 2^63.
  ASN1_INTEGER_set_uint64(X509_get_serialNumber(x), serial >> 1);
  // Valid from one hour before now to thirty days after: 60*60*24*30 = 2592000 seconds.
  X509_gmtime_adj(X509_getm_notBefore(x), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x), 60L * 60 * 24 * 30);
  X509_set_pubkey(x, key);
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("audit tests"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1,
                             0);
  // With no issuer, the certificate is signed with its own key and its issuer name equals its
  // subject.
  if (issuer == nullptr) {
    issuer = x;
    issuer_key = key;
  }
  X509_set_issuer_name(x, X509_get_subject_name(issuer));
  add_ext(x, issuer, NID_subject_key_identifier, "hash");
  add_ext(x, issuer, NID_authority_key_identifier, "keyid:always");
  // A CA certificate may only sign certificates and revocation lists. A server certificate is
  // marked as not a CA, limited to TLS server use, and carries the names a client checks.
  if (is_ca) {
    add_ext(x, issuer, NID_basic_constraints, "critical,CA:TRUE");
    add_ext(x, issuer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    add_ext(x, issuer, NID_basic_constraints, "critical,CA:FALSE");
    add_ext(x, issuer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
    add_ext(x, issuer, NID_ext_key_usage, "serverAuth");
    add_ext(x, issuer, NID_subject_alt_name, alt_names);
  }
  check(X509_sign(x, issuer_key, EVP_sha256()) > 0, "X509_sign");
  return cert;
}

void write_cert(const std::string& path, X509* cert) {
  std::unique_ptr<BIO, BioFree> bio(BIO_new_file(path.c_str(), "w"));
  check(bio != nullptr && PEM_write_bio_X509(bio.get(), cert) == 1, "writing a certificate");
}

void write_key(const std::string& path, EVP_PKEY* key) {
  std::unique_ptr<BIO, BioFree> bio(BIO_new_file(path.c_str(), "w"));
  check(bio != nullptr &&
            PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
        "writing a key");
}

std::string alt_names(const std::vector<std::string>& extra) {
  std::string out = "DNS:localhost,IP:127.0.0.1";
  for (std::string_view name : kTestHostNames) out += ",DNS:" + std::string(name);
  for (const std::string& name : extra) out += ",DNS:" + name;
  return out;
}

// The CA's key and folder, alive until exit; the folder goes with it.
struct State {
  std::string dir;
  Key ca_key;
  Cert ca_cert;
  // The object TestCa::get() hands out; the constructor fills in all its paths.
  TestCa ca;
  // Guards issued after construction. The constructor calls issue_locked without it, since no
  // other thread can reach the object before it is made.
  std::mutex mu;
  // Keyed by the extra names exactly as passed, so the same names in another order make a second
  // certificate.
  std::map<std::vector<std::string>, TestCa::Pair> issued;

  State() {
    // The machine's temporary folder (TMPDIR), which need not be /tmp.
    std::string tmpl = (std::filesystem::temp_directory_path() / "audit-test-ca-XXXXXX").string();
    check(mkdtemp(tmpl.data()) != nullptr, "mkdtemp");
    dir = tmpl;
    ca_key = make_key();
    ca_cert = make_cert(ca_key.get(), "audit test CA", true, "", nullptr, nullptr);
    ca.ca_file = dir + "/ca.pem";
    write_cert(ca.ca_file, ca_cert.get());
    // The empty list is the default server certificate, written as server-0. A later issue({})
    // returns this same pair from the cache.
    TestCa::Pair leaf = issue_locked({});
    ca.cert_file = leaf.cert_file;
    ca.key_file = leaf.key_file;
    Key self_key = make_key();
    // Same names as the default server certificate, but self-signed, so a client that trusts only
    // ca.pem must refuse it.
    Cert self = make_cert(self_key.get(), "localhost", false, alt_names({}), nullptr, nullptr);
    ca.untrusted_cert_file = dir + "/untrusted.pem";
    ca.untrusted_key_file = dir + "/untrusted-key.pem";
    write_cert(ca.untrusted_cert_file, self.get());
    write_key(ca.untrusted_key_file, self_key.get());
  }
  ~State() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }

  TestCa::Pair issue_locked(const std::vector<std::string>& extra) {
    auto it = issued.find(extra);
    if (it != issued.end()) return it->second;
    Key key = make_key();
    Cert cert =
        make_cert(key.get(), "localhost", false, alt_names(extra), ca_cert.get(), ca_key.get());
    // Files are numbered by how many certificates came before: server-0, server-1 and so on.
    std::string stem = dir + "/server-" + std::to_string(issued.size());
    TestCa::Pair pair{stem + ".pem", stem + "-key.pem"};
    write_cert(pair.cert_file, cert.get());
    write_key(pair.key_file, key.get());
    issued.emplace(extra, pair);
    return pair;
  }
};

// Made once, on the first call, even when threads race to it, and destroyed at exit, which removes
// the folder. If the constructor throws, nothing is kept and the next call tries again.
State& state() {
  static State s;
  return s;
}

}  // namespace

const TestCa& TestCa::get() { return state().ca; }

// The lock covers both the lookup and the file writes, so two threads asking for the same names
// get a single certificate.
TestCa::Pair TestCa::issue(const std::vector<std::string>& extra_names) const {
  State& s = state();
  std::lock_guard lock(s.mu);
  return s.issue_locked(extra_names);
}

}  // namespace audit::testing
