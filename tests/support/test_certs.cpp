/*
 * Creates a small certificate authority and a server certificate with OpenSSL, stores them as PEM
 * files, and reuses a stored set while it still passes its checks. Reuse takes a file lock, reads
 * the three files back, tests them against each other and the clock, and generates a whole new set
 * if anything is off. Generation builds each certificate unsigned, adds its extensions and signs
 * it last, because the signature covers everything before it. Failures come back as text in the
 * expected's error, not as exceptions.
 */
#include "support/test_certs.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

namespace qov::test {
namespace {

struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
  void operator()(X509* c) const { X509_free(c); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

// Builds one extension from OpenSSL's config syntax and appends it. The context supplies the
// certificates that values such as "hash" and "keyid" are computed from, so the subject's public
// key must be set already. X509_add_ext stores a copy, so ext is freed here whether or not adding
// worked.
bool add_ext(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (ext == nullptr) return false;
  bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

// Returns an unsigned certificate; the caller adds extensions and then signs. A null issuer means
// self-issued.
Cert make_cert(EVP_PKEY* subject_key, const char* cn, X509* issuer, EVP_PKEY* issuer_key, long serial,
               std::chrono::seconds valid_for) {
  Cert cert(X509_new());
  if (!cert) return nullptr;
  // The field counts from zero, so 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  // Both times are offsets from now: with valid_for of 7 days the certificate runs from one hour
  // ago to 604800 seconds ahead. The hour back tolerates a peer whose clock is slightly behind.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), static_cast<long>(valid_for.count()));
  X509_set_pubkey(cert.get(), subject_key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
  // The name is copied here, so for a self-issued certificate the CN has to be in place first.
  X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
  (void)issuer_key;
  return cert;
}

bool write_pem_cert(const std::filesystem::path& path, X509* cert) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = PEM_write_X509(f, cert) == 1;
  // fclose stands first so that the file is closed even after a failed write, and a failed flush
  // counts as failure too.
  return std::fclose(f) == 0 && ok;
}

bool write_pem_key(const std::filesystem::path& path, EVP_PKEY* key) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  // No cipher is given, so the key is stored unencrypted and read_key needs no passphrase.
  bool ok = PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  return std::fclose(f) == 0 && ok;
}

// Null stands for a file that is absent as well as for one that does not parse; usable() treats
// both as a reason to renew.
Cert read_cert(const std::filesystem::path& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return nullptr;
  Cert cert(PEM_read_X509(f, nullptr, nullptr, nullptr));
  std::fclose(f);
  return cert;
}

Key read_key(const std::filesystem::path& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return nullptr;
  Key key(PEM_read_PrivateKey(f, nullptr, nullptr, nullptr));
  std::fclose(f);
  return key;
}

// Whether `cert` is still valid `margin` from now.
bool lasts(X509* cert, std::chrono::seconds margin) {
  time_t until = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() + margin);
  // X509_cmp_time gives 0 for a time it cannot parse, and both strict comparisons then fail. With
  // a margin of one day, a certificate with two hours left does not last.
  return X509_cmp_time(X509_get0_notAfter(cert), &until) > 0 &&
         X509_cmp_current_time(X509_get0_notBefore(cert)) < 0;
}

// X509_verify checks only the signature, so the dates are tested separately. ca_key is borrowed
// from ca and must not be freed.
bool usable(const TestCertificates& c, std::chrono::seconds margin) {
  Cert ca = read_cert(c.ca_file);
  Cert server = read_cert(c.cert_file);
  Key key = read_key(c.key_file);
  if (!ca || !server || !key) return false;
  EVP_PKEY* ca_key = X509_get0_pubkey(ca.get());
  return ca_key != nullptr && X509_verify(server.get(), ca_key) == 1 &&
         X509_check_private_key(server.get(), key.get()) == 1 && lasts(ca.get(), margin) &&
         lasts(server.get(), margin);
}

}  // namespace

std::expected<TestCertificates, std::string> reuse_or_generate_test_certificates(
    const std::filesystem::path& dir, std::chrono::seconds margin) {
  std::error_code ec;
  // The error is not looked at here: if the folder could not be made, opening the lock file inside
  // it fails and is reported.
  std::filesystem::create_directories(dir, ec);
  // Test programs running side by side check and renew under one lock, so none reads a half-written set.
  const int lock = ::open((dir / ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lock < 0) return std::unexpected("cannot open the lock in " + dir.string());
  ::flock(lock, LOCK_EX);
  // Closing the descriptor releases the lock. It happens on each return path, after the return
  // value is built, so generation below still runs under the lock.
  struct Unlock {
    int fd;
    ~Unlock() { ::close(fd); }
  } unlock{lock};
  // These names must match the ones generate_test_certificates writes, or no set would ever be
  // reused.
  TestCertificates existing{dir / "ca.pem", dir / "server.pem", dir / "server.key"};
  if (usable(existing, margin)) return existing;
  return generate_test_certificates(dir);
}

std::expected<TestCertificates, std::string> generate_test_certificates(
    const std::filesystem::path& dir, const std::vector<std::string>& extra_dns_names,
    std::chrono::seconds valid_for) {
  Key ca_key(EVP_EC_gen("P-256"));
  Key server_key(EVP_EC_gen("P-256"));
  if (!ca_key || !server_key) return std::unexpected("key generation failed");

  Cert ca = make_cert(ca_key.get(), "qov test CA", nullptr, ca_key.get(), 1, valid_for);
  // The subject key identifier is needed later: the server's "keyid" extension is copied from it.
  if (!ca || !add_ext(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE") ||
      !add_ext(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign") ||
      !add_ext(ca.get(), ca.get(), NID_subject_key_identifier, "hash") ||
      X509_sign(ca.get(), ca_key.get(), EVP_sha256()) == 0)
    return std::unexpected("CA certificate failed");

  // In "IP:::1" the first colon ends the prefix and "::1" is the address. An extra name "a.test"
  // appends ",DNS:a.test".
  std::string san = "IP:127.0.0.1,IP:::1,DNS:localhost";
  for (const auto& n : extra_dns_names) san += ",DNS:" + n;
  Cert server = make_cert(server_key.get(), "localhost", ca.get(), ca_key.get(), 2, valid_for);
  if (!server || !add_ext(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE") ||
      !add_ext(server.get(), ca.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment") ||
      !add_ext(server.get(), ca.get(), NID_ext_key_usage, "serverAuth") ||
      !add_ext(server.get(), ca.get(), NID_authority_key_identifier, "keyid") ||
      !add_ext(server.get(), ca.get(), NID_subject_alt_name, san) ||
      X509_sign(server.get(), ca_key.get(), EVP_sha256()) == 0)
    return std::unexpected("server certificate failed");

  // The CA's private key is not written and goes with this call, so nothing more can be signed by
  // this CA and a renewal replaces all three files.
  TestCertificates out{dir / "ca.pem", dir / "server.pem", dir / "server.key"};
  if (!write_pem_cert(out.ca_file, ca.get()) || !write_pem_cert(out.cert_file, server.get()) ||
      !write_pem_key(out.key_file, server_key.get()))
    return std::unexpected("writing PEM files failed in " + dir.string());
  return out;
}

}  // namespace qov::test
