// HTTPS: the component's client, trusting a private CA through its
// settings, against the service serving a certificate of that CA; and the
// refusal to serve plain HTTP beyond loopback unless asked to. The CA and the
// keys are made afresh by each run.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/client/client.h"
#include "service_fixture.h"

namespace vz {
namespace service {
namespace testing {
namespace {

// These deleters let unique_ptr release OpenSSL objects on every way out, including an ASSERT that
// returns from SetUp early.
struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
  void operator()(X509* x) const { X509_free(x); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

// Builds one extension from OpenSSL's text syntax and appends it to cert. X509_add_ext stores a
// copy, so ext is freed here whether or not the call succeeded.
bool AddExtension(X509* cert, X509* issuer, int nid, const char* text) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The context tells the text parser where to look: "hash" is computed from the subject's public
  // key, and "keyid" is copied from the issuer's subject key identifier. The issuer comes before
  // the subject in the argument list.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, text);
  if (!ext) return false;
  const bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

// A certificate for key with common name cn, signed by issuer (itself when
// issuer is null: a self-signed CA).
Cert MakeCert(EVP_PKEY* key, const char* cn, X509* issuer, EVP_PKEY* issuer_key, long serial,
              bool ca) {
  Cert cert(X509_new());
  // The field counts from zero, so 2 means X.509 version 3, the version that may carry extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  // Validity starts an hour in the past, so a small clock difference cannot make the fresh
  // certificate "not yet valid"; it ends 24 hours from now.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
  // The key must be set before the extensions are added, because the subject key identifier is a
  // hash of it.
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn),
                             -1, -1, 0);
  // For a self-signed certificate the signer is the certificate itself, so its subject name has to
  // be filled in before it is copied as the issuer name below.
  X509* signer = issuer ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  // Both kinds of certificate get this identifier. The CA needs it because "keyid:always" on the
  // server certificate fails when the issuer has none to copy.
  bool ok = AddExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
  if (ca) {
    ok = ok && AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE") &&
         AddExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    // The client connects to a numeric address, which is matched against an IP entry in the
    // subject alternative name; the common name alone would not do.
    ok = ok && AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE") &&
         AddExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always") &&
         AddExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature") &&
         AddExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth") &&
         AddExtension(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1");
  }
  // Signing comes last because the signature covers all the fields and extensions set above.
  // X509_sign returns the signature's size, so 0 means failure. Without an issuer key the
  // certificate's own key signs.
  if (!ok || X509_sign(cert.get(), issuer_key ? issuer_key : key, EVP_sha256()) == 0)
    return nullptr;
  return cert;
}

// Writes the certificate when cert is given and otherwise the private key, unencrypted, so a
// caller passes one of the two and null for the other.
bool WritePem(const std::string& path, X509* cert, EVP_PKEY* key) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return false;
  const bool ok = cert ? PEM_write_X509(f, cert) == 1
                       : PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  // fclose comes first in the expression so that the file is closed even after a failed write. Its
  // result counts too, since buffered data may fail only when it is flushed.
  return std::fclose(f) == 0 && ok;
}

// Each test gets its own folder with a new CA, a server certificate signed by it and the server's
// key. The CA's private key is never written to disk.
class TlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so the name must be a writable array and not a
    // pointer to a literal.
    char name[] = "/tmp/vz_service_tls_XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    folder_ = name;
    ca_file_ = folder_ + "/ca.pem";
    cert_file_ = folder_ + "/server.pem";
    key_file_ = folder_ + "/server.key";
    Key ca_key(EVP_EC_gen("P-256"));
    Key server_key(EVP_EC_gen("P-256"));
    ASSERT_TRUE(ca_key && server_key);
    Cert ca = MakeCert(ca_key.get(), "Test review CA", nullptr, nullptr, 1, true);
    ASSERT_TRUE(ca);
    // Subject and signer use different keys here: the certificate holds server_key's public half
    // and is signed with ca_key, so only a client that knows ca.pem can verify it.
    Cert server = MakeCert(server_key.get(), "127.0.0.1", ca.get(), ca_key.get(), 2, false);
    ASSERT_TRUE(server);
    ASSERT_TRUE(WritePem(ca_file_, ca.get(), nullptr));
    ASSERT_TRUE(WritePem(cert_file_, server.get(), nullptr));
    ASSERT_TRUE(WritePem(key_file_, nullptr, server_key.get()));
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // A failed start is recorded by EXPECT and the service is still returned, so callers always get
  // a non-null pointer. The service must outlive the requests made to it.
  std::unique_ptr<LocalService> StartTls() {
    ServiceOptions o;
    o.token = kToken;
    o.server.tls_cert_file = cert_file_;
    o.server.tls_key_file = key_file_;
    auto service = std::make_unique<LocalService>(o);
    std::string error;
    EXPECT_TRUE(service->Start(&error)) << error;
    return service;
  }

  wn::ClientOptions ClientTo(const LocalService& service, const std::string& ca_file) const {
    wn::ClientOptions options;
    options.address = web::uri(service.base_url());
    options.timeout = std::chrono::seconds(10);
    options.tokenSource = [](std::string* token) {
      *token = kToken;
      return wn::TokenStatus::kFound;
    };
    options.caFile = ca_file;
    return options;
  }

  std::string folder_;
  std::string ca_file_;
  std::string cert_file_;
  std::string key_file_;
};

TEST_F(TlsTest, ClientTrustingThePrivateCaThroughItsSettingsIsServedOverHttps) {
  std::unique_ptr<LocalService> service = StartTls();
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test. The port after the colon is left open.
  ASSERT_EQ(service->base_url().rfind("https://127.0.0.1:", 0), 0u) << service->base_url();

  // The CA file comes from the component's settings, as a user sets it.
  const std::string settings = folder_ + "/settings.ini";
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the settings are read.
  std::ofstream(settings) << "[Common]\nWendrelCaFile=" << ca_file_ << "\n";
  const char* previous = std::getenv("VUVUZA_SETTINGS");
  // The old value is copied because setenv may invalidate the pointer that getenv returned.
  const std::string saved = previous ? previous : "";
  ::setenv("VUVUZA_SETTINGS", settings.c_str(), 1);
  // The options are read while the variable points at the test's file. It is restored straight
  // afterwards so that other tests in this process see their own environment.
  wn::ClientOptions options = wn::DefaultClientOptions();
  if (previous) {
    ::setenv("VUVUZA_SETTINGS", saved.c_str(), 1);
  } else {
    ::unsetenv("VUVUZA_SETTINGS");
  }
  EXPECT_EQ(options.caFile, ca_file_);
  // Only the CA path is carried over from the settings; the address, timeout and token come from
  // the fixture.
  options = ClientTo(*service, options.caFile);

  wn::Client client(options);
  std::wstring text;
  EXPECT_EQ(client.authenticate(text), 200);
  EXPECT_EQ(client.signedIn, 1);
  std::wstring first, last, id;
  EXPECT_EQ(client.getUserInfo(first, last, id), 200);
  EXPECT_EQ(first, L"Ada");

  // Without the CA the certificate is not trusted and nothing is served.
  wn::Client untrusting(ClientTo(*service, ""));
  EXPECT_NE(untrusting.authenticate(text), 200);
  EXPECT_EQ(untrusting.signedIn, 0);
  // Plain HTTP to the HTTPS port gets no reply.
  std::string plain = service->base_url();
  // Swaps the five characters "https" for "http" and keeps the host and port, so the request goes
  // to the same listener without TLS.
  plain.replace(0, 5, "http");
  EXPECT_EQ(Call(plain, "GET", "/api/v1/users/me", std::nullopt,
                 CallOptions{std::nullopt, false, {}, std::chrono::milliseconds(3000)})
                .status,
            0u);
}

TEST_F(TlsTest, PlainHttpBeyondLoopbackIsRefusedUnlessAllowed) {
  struct Case {
    std::string host;
    bool tls;
    bool allow_plain;
    bool starts;
  };
  // The last three rows share one host: plain HTTP is refused, plain HTTP with the permission
  // starts, and TLS starts without needing it.
  const Case cases[] = {
      {"127.0.0.1", false, false, true}, {"::1", false, false, true},
      {"0.0.0.0", false, false, false},  {"0.0.0.0", false, true, true},
      {"0.0.0.0", true, false, true},
  };
  for (const Case& c : cases) {
    ServiceOptions o;
    o.token = kToken;
    o.host = c.host;
    o.allow_plain_http = c.allow_plain;
    if (c.tls) {
      o.server.tls_cert_file = cert_file_;
      o.server.tls_key_file = key_file_;
    }
    LocalService service(o);
    std::string error;
    const bool started = service.Start(&error);
    // A machine without IPv6 cannot bind "::1". That says nothing about the rule under test, so
    // the row is skipped; any other failure still counts.
    if (c.host == "::1" && !started && error.find("bind") != std::string::npos) continue;
    EXPECT_EQ(started, c.starts) << c.host << " " << error;
    if (!c.starts) {
      EXPECT_NE(error.find("in the clear"), std::string::npos) << error;
    }
  }
  // A key that does not load stops the start with a reason.
  ServiceOptions o;
  // The certificate file is good and only the key is missing, so the error has to name the key.
  o.token = kToken;
  o.server.tls_cert_file = cert_file_;
  o.server.tls_key_file = folder_ + "/missing.key";
  LocalService service(o);
  std::string error;
  EXPECT_FALSE(service.Start(&error));
  EXPECT_NE(error.find("TLS key"), std::string::npos) << error;
}

}  // namespace
}  // namespace testing
}  // namespace service
}  // namespace vz
