#pragma once
// A throw-away certificate authority and one server certificate signed by it, written as PEM files.
// The server certificate names 127.0.0.1, ::1, "localhost" and any extra DNS names asked for.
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

std::expected<TestCertificates, std::string> generate_test_certificates(
    const std::filesystem::path& dir, const std::vector<std::string>& extra_dns_names = {});

}  // namespace qov::test
