// Build step of the end-to-end tests: writes the certificate authority that the client's test variant
// trusts, and the fake portal's server certificate signed by it, into the folder given. Certificates that
// are still good are kept; the stamp file tells the build that this step is done.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "support/test_certs.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_e2e_certs DIR\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  auto certs = qov::test::reuse_or_generate_test_certificates(dir);
  if (!certs) {
    std::fprintf(stderr, "make_e2e_certs: %s\n", certs.error().c_str());
    return 1;
  }
  std::ofstream stamp(dir / "stamp", std::ios::trunc);
  return stamp ? 0 : 1;
}
