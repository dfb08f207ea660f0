// Package format and verification: size bounds, magic, signature, executable checks, reading.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <system_error>

#include "updater/package.hpp"
#include "updater/platform.hpp"
#include "updater/test_signing.hpp"

namespace qovupd {
namespace {

using namespace qovupd::testing;

// One text covers every refusal, so a test cannot tell the reasons apart by it. Each case has to
// be built so that the intended reason is the one that applies.
const std::string kBad = "Неверный пакет или подпись Qov Zura";

// Takes the bytes by value: passing an lvalue leaves the caller's package intact for reuse, while
// the size test moves its large buffer in.
std::expected<VerifiedPackage, std::string> verify(Bytes b, ExecutableKind kind = ExecutableKind::elf) {
  return verify_package(std::move(b), test_key().public_key, kind);
}

TEST(UpdaterVerifyPackage, SmallestPackageIsAcceptedAndOneByteLessIsRefused) {
  // 148 bytes are 8 of magic, 12 of version, 64 of payload and 64 of signature. Without the
  // signature 84 remain, which is the size of `signed_bytes`.
  const Bytes elf = build_package({1, 2, 3}, elf_payload(64), test_key());
  ASSERT_EQ(elf.size(), 148u);
  auto ok = verify(elf);
  ASSERT_TRUE(ok.has_value()) << ok.error();
  EXPECT_EQ(ok->version, (Version{1, 2, 3}));
  EXPECT_EQ(ok->signed_bytes.size(), 84u);
  EXPECT_TRUE(std::ranges::equal(ok->payload(), elf_payload(64)));

  Bytes short_one(kPackageMagic.begin(), kPackageMagic.end());
  // 83 bytes before the signature leave 63 for the payload, one too few. Signing them afresh keeps
  // a bad signature from being the cause of the refusal.
  short_one.resize(147 - 64, 0);
  short_one = sign_raw(std::move(short_one), test_key());
  ASSERT_EQ(short_one.size(), 147u);
  EXPECT_EQ(verify(short_one), std::unexpected(kBad));
}

TEST(UpdaterVerifyPackage, PeHeaderOffsetMustLeaveFourBytesInsideThePayload) {
  // The four header bytes must end within the payload: with 100 bytes, offset 96 ends exactly at
  // 100 and passes, while 97 would need 101.
  struct Case {
    std::size_t size;
    std::uint32_t e;
    bool accepted;
  } cases[] = {
      {64, 4, true},     // smallest payload, header right after "MZ"
      {64, 56, true},    // smallest payload, header just before the offset field
      {64, 0, false},    // offset 0 points at "MZ"
      {64, 61, false},   // three bytes before the end
      {64, 64, false},   // exactly at the end
      {64, 65, false},   // past the end
      {100, 96, true},   // four bytes before the end
      {100, 97, false},  // three bytes before the end
      {100, 0xFFFFFFFFu, false},
      {100, 0xFFFFFFFDu, false},  // would wrap to inside the payload on 32-bit arithmetic
  };
  for (const auto& c : cases) {
    auto r = verify(build_package({1, 0, 0}, pe_payload(c.size, c.e), test_key()), ExecutableKind::pe);
    EXPECT_EQ(r.has_value(), c.accepted) << "size " << c.size << " e " << c.e;
    if (!r) {
      EXPECT_EQ(r.error(), kBad);
    }
  }
}

TEST(UpdaterVerifyPackage, ExecutableCheckMatchesTheTargetPlatform) {
  Bytes pe = pe_payload(80, 64);
  // The damage is done before `build_package` signs the payload, so the signature holds and only
  // the executable check can refuse it.
  Bytes no_mz = pe;
  no_mz[0] = 'X';
  Bytes bad_signature = pe;
  // The header starts at 64, so byte 66 is the first of the two zeros after "PE". All four bytes
  // must match, not just the letters.
  bad_signature[66] = 1;  // "PE\x01\0"
  Bytes elf = elf_payload(80);
  Bytes not_elf = elf;
  not_elf[3] = 'X';

  EXPECT_TRUE(verify(build_package({1, 0, 0}, pe, test_key()), ExecutableKind::pe));
  EXPECT_FALSE(verify(build_package({1, 0, 0}, no_mz, test_key()), ExecutableKind::pe));
  EXPECT_FALSE(verify(build_package({1, 0, 0}, bad_signature, test_key()), ExecutableKind::pe));
  EXPECT_FALSE(verify(build_package({1, 0, 0}, elf, test_key()), ExecutableKind::pe));

  EXPECT_TRUE(verify(build_package({1, 0, 0}, elf, test_key()), ExecutableKind::elf));
  EXPECT_FALSE(verify(build_package({1, 0, 0}, not_elf, test_key()), ExecutableKind::elf));
  EXPECT_FALSE(verify(build_package({1, 0, 0}, pe, test_key()), ExecutableKind::elf));
#ifndef _WIN32
  EXPECT_EQ(kNativeExecutable, ExecutableKind::elf);
#endif
}

TEST(UpdaterVerifyPackage, AnyChangedByteBreaksTheSignature) {
  const Bytes good = build_package({1, 2, 3}, elf_payload(100), test_key());
  ASSERT_TRUE(verify(good));
  // Covers all 184 bytes, so it also flips a bit in the magic, in each version field and in the
  // signature itself.
  for (std::size_t i = 0; i < good.size(); ++i) {
    Bytes changed = good;
    changed[i] ^= 0x01;
    EXPECT_EQ(verify(changed), std::unexpected(kBad)) << "byte " << i;
  }
}

TEST(UpdaterVerifyPackage, OnlyTheBuiltInKeyIsAccepted) {
  // The package is intact and correctly signed, only with another key, so nothing but the key can
  // refuse it.
  const Bytes foreign = build_package({1, 2, 3}, elf_payload(100), other_key());
  EXPECT_EQ(verify(foreign), std::unexpected(kBad));
  // An updater built without a key installs nothing, however the package is signed.
  const Bytes ours = build_package({1, 2, 3}, elf_payload(100), test_key());
  EXPECT_EQ(verify_package(ours, std::nullopt), std::unexpected(kBad));
}

TEST(UpdaterVerifyPackage, MagicMustBeExactEvenWhenSigned) {
  Bytes b(kPackageMagic.begin(), kPackageMagic.end());
  b[7] = '2';
  // Twelve zero bytes fill the version field as 0.0.0, which verification allows. With a valid
  // payload and signature, the changed last byte of the magic is the only thing wrong.
  for (int i = 0; i < 12; ++i) b.push_back(0);
  Bytes payload = elf_payload(64);
  b.insert(b.end(), payload.begin(), payload.end());
  EXPECT_EQ(verify(sign_raw(b, test_key())), std::unexpected(kBad));
}

TEST(UpdaterVerifyPackage, VersionFieldsAreLittleEndianAndZeroIsAllowedHere) {
  // Verification does not judge the version. Refusing one that is too old is left to the
  // comparison with the installed version.
  auto zero = verify(build_package({0, 0, 0}, elf_payload(64), test_key()));
  ASSERT_TRUE(zero.has_value());
  EXPECT_EQ(zero->version, (Version{0, 0, 0}));

  const Bytes big = build_package({0x01020304, 0xA0B0C0D0, 7}, elf_payload(64), test_key());
  // The major number starts at byte 8, right after the magic, lowest byte first: 0x01020304 is
  // stored as 04 03 02 01.
  EXPECT_EQ(big[8], 0x04);
  EXPECT_EQ(big[11], 0x01);
  auto v = verify(big);
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->version, (Version{0x01020304, 0xA0B0C0D0, 7}));
}

TEST(UpdaterVerifyPackage, LargestPackageIsAcceptedAndOneByteMoreIsRefused) {
  // One buffer throughout: a package of this size is 128 MiB.
  Bytes b = build_package({2, 0, 0}, elf_payload(64), test_key());
  b.resize(b.size() - kSignatureSize);
  // Room for the larger of the two packages is set aside at once, so that growing and signing the
  // buffer need not copy it to a new one.
  b.reserve(kMaxPackageSize + 1);
  // Stops a signature short of the limit, so that signing brings the package to exactly
  // `kMaxPackageSize`.
  b.resize(kMaxPackageSize - kSignatureSize, 0);
  b = sign_raw(std::move(b), test_key());
  ASSERT_EQ(b.size(), kMaxPackageSize);
  auto largest = verify(std::move(b));
  ASSERT_TRUE(largest.has_value());

  // `signed_bytes` no longer holds the signature, so one more byte and a new signature give a
  // validly signed package just one byte over the limit.
  Bytes over = std::move(largest->signed_bytes);
  over.push_back(0);
  over = sign_raw(std::move(over), test_key());
  ASSERT_EQ(over.size(), kMaxPackageSize + 1);
  EXPECT_EQ(verify(std::move(over)), std::unexpected(kBad));
}

TEST(UpdaterPublicKeyHex, OnlySixtyFourHexDigitsMakeAKey) {
  const auto key = test_key().public_key;
  EXPECT_EQ(parse_public_key_hex("14C70C7E0C4C7712756EBBDFD33317BE8FDF76358824E636098912CED81C1FB1"), key);
  // The key compiled into the test program and the one derived from the seed are kept separately.
  // If they drift apart, packages signed here no longer fit that program.
  EXPECT_EQ(parse_public_key_hex(QOVUPD_TEST_PUBLIC_KEY), key) << "test program key and signing seed differ";
  EXPECT_FALSE(parse_public_key_hex(""));
  // One digit short; the next has one too many, and the last has the right length but a character
  // that is no hex digit.
  EXPECT_FALSE(parse_public_key_hex("14c70c7e0c4c7712756ebbdfd33317be8fdf76358824e636098912ced81c1fb"));
  EXPECT_FALSE(parse_public_key_hex("14c70c7e0c4c7712756ebbdfd33317be8fdf76358824e636098912ced81c1fb1a"));
  EXPECT_FALSE(parse_public_key_hex("x4c70c7e0c4c7712756ebbdfd33317be8fdf76358824e636098912ced81c1fb1"));
}

class UpdaterReadPackage : public ::testing::Test {
 protected:
  TempDir dir_;
};

TEST_F(UpdaterReadPackage, ReadsTheWholeFile) {
  const Bytes pkg = build_package({1, 2, 3}, elf_payload(300), test_key());
  write_file(dir_.path() / "a.qovupdate", pkg);
  EXPECT_EQ(read_package(dir_.path() / "a.qovupdate"), pkg);
}

TEST_F(UpdaterReadPackage, OverlongFileIsReadOnlyUpToTheLimitAndRefused) {
  const auto path = dir_.path() / "huge.qovupdate";
  {
    const Bytes head = build_package({1, 2, 3}, elf_payload(64), test_key());
    write_file(path, head);
    std::filesystem::resize_file(path, kPackageReadLimit + 4096);  // sparse
  }
  auto bytes = read_package(path);
  ASSERT_TRUE(bytes.has_value());
  // Reading stops at the limit without an error, so memory use is bounded however large the file
  // is. The refusal then comes from verification.
  EXPECT_EQ(bytes->size(), kPackageReadLimit);
  EXPECT_EQ(verify(std::move(*bytes)), std::unexpected(kBad));
}

TEST_F(UpdaterReadPackage, FolderLinkAndPipeAreRefusedAsNotAFile) {
  const auto real = dir_.path() / "real.qovupdate";
  write_file(real, build_package({1, 2, 3}, elf_payload(64), test_key()));
  std::filesystem::create_directory(dir_.path() / "folder.qovupdate");
  std::filesystem::create_symlink(real, dir_.path() / "link.qovupdate");
  // Nothing ever writes to this pipe, so an ordinary blocking open for reading would wait forever
  // and hang the test instead of failing it.
  ASSERT_EQ(::mkfifo((dir_.path() / "pipe.qovupdate").c_str(), 0600), 0);

  for (const char* name : {"folder.qovupdate", "link.qovupdate", "pipe.qovupdate"}) {
    EXPECT_EQ(read_package(dir_.path() / name), std::unexpected(std::string("Выберите файл обновления")))
        << name;
  }
}

TEST_F(UpdaterReadPackage, MissingFileGivesTheSystemText) {
  EXPECT_EQ(read_package(dir_.path() / "none.qovupdate"),
            std::unexpected(std::generic_category().message(ENOENT)));
}

}  // namespace
}  // namespace qovupd
