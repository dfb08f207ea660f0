// Build step of the end-to-end tests: writes the certificate authority that the client's test variant
// trusts, and the fake portal's server certificate signed by it, into the folder given.
#include <cstdio>
#include <filesystem>

#include "support/test_certs.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_e2e_certs DIR\n");
    return 2;
  }
  std::filesystem::create_directories(argv[1]);
  auto certs = qov::test::generate_test_certificates(argv[1]);
  if (!certs) {
    std::fprintf(stderr, "make_e2e_certs: %s\n", certs.error().c_str());
    return 1;
  }
  return 0;
}
