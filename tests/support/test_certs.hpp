#pragma once
// A throw-away certificate authority and one server certificate signed by it, written as PEM files.
// The server certificate names 127.0.0.1, ::1, "localhost" and any extra DNS names asked for.
#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace qov::test {

struct TestCertificates {
  std::filesystem::path ca_file;    // the CA certificate, for the client's agent options
  std::filesystem::path cert_file;  // the server certificate
  std::filesystem::path key_file;   // the server's private key
};

// Valid from an hour ago for `valid_for`.
std::expected<TestCertificates, std::string> generate_test_certificates(
    const std::filesystem::path& dir, const std::vector<std::string>& extra_dns_names = {},
    std::chrono::seconds valid_for = std::chrono::days(7));

// The files in `dir` when all three are there, readable, the server certificate is signed by the CA, its
// key is the certificate's, and neither certificate ends within `margin`; otherwise fresh ones.
std::expected<TestCertificates, std::string> reuse_or_generate_test_certificates(
    const std::filesystem::path& dir, std::chrono::seconds margin = std::chrono::days(1));

}  // namespace qov::test
