/*
 * Checks the Base64 codec, the round trip of a protected password and the restriction of a file to
 * its owner. What surrounds the round trip depends on the platform: Windows tests damaged and
 * hand-typed values, the others that a DPAPI value gives nothing. The permission test is built
 * only off Windows.
 */
#include "datatidy/core/base64.h"
#include "datatidy/core/password_protection.h"

#include <gtest/gtest.h>

#include "scratch_dir.h"

namespace datatidy_test {
namespace {

using datatidy::DecodeBase64;
using datatidy::EncodeBase64;

TEST(Base64Test, KnownValuesAndRoundTripOfEveryByte) {
  // Lengths 1, 2 and 3 end in two, one and no padding signs. Empty text must decode to an empty
  // value, not to the nullopt of a failure.
  const std::pair<std::string, std::string> known[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}};
  for (const auto& [plain, encoded] : known) {
    EXPECT_EQ(EncodeBase64(plain), encoded);
    EXPECT_EQ(DecodeBase64(encoded), plain);
  }
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  EXPECT_EQ(DecodeBase64(EncodeBase64(bytes)), bytes);
}

TEST(Base64Test, RejectsMalformedText) {
  // In turn: a length not divisible by four, three padding signs, a foreign character, padding
  // first, padding midway, a space.
  for (const char* text : {"Zg=", "Z===", "Zm9v!A==", "=Zm9", "Zg==Zg==", "Zm 9"}) {
    EXPECT_EQ(DecodeBase64(text), std::nullopt) << text;
  }
}

TEST(PasswordProtectionTest, RoundTripAndPlainValues) {
  const std::string password = "abcdefghijkl";
  const std::string stored = datatidy::ProtectPassword(password);
  EXPECT_TRUE(datatidy::IsProtectedPassword(stored));
  EXPECT_EQ(datatidy::UnprotectPassword(stored), password);
#ifdef _WIN32
  // DPAPI: the stored form does not show the password, and a damaged one
  // gives nothing rather than garbage.
  EXPECT_EQ(stored.find(password), std::string::npos);
  std::string damaged = stored;
  // Picks a letter that differs from the one there, so the value really changes while its length
  // stays.
  damaged[damaged.size() / 2] = damaged[damaged.size() / 2] == 'A' ? 'B' : 'A';
  EXPECT_EQ(datatidy::UnprotectPassword(damaged), std::nullopt);
  // What an administrator typed in by hand is taken as it is, to be protected.
  EXPECT_FALSE(datatidy::IsProtectedPassword(password));
  EXPECT_EQ(datatidy::UnprotectPassword(password), password);
#else
  // A value protected on Windows cannot be read here.
  EXPECT_EQ(datatidy::UnprotectPassword("dpapi:AQAAANCMnd8BFdERjHoAwE/Cl+s="), std::nullopt);
#endif
}

#ifndef _WIN32
class PrivateFileTest : public ScratchDir {};

TEST_F(PrivateFileTest, OthersMayNotReadAndRestrictingFixesIt) {
  const fs::path file = root_ / "datatidy.ini";
  datatidy::RestrictToOwner(file.string());  // creates it
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_FALSE(datatidy::IsReadableByOthers(file.string()));

  // Either bit alone must count as readable; fs::permissions sets the whole mode, so the first bit
  // does not carry over.
  for (const fs::perms leak : {fs::perms::group_read, fs::perms::others_read}) {
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | leak);
    EXPECT_TRUE(datatidy::IsReadableByOthers(file.string()));
    datatidy::RestrictToOwner(file.string());
    EXPECT_FALSE(datatidy::IsReadableByOthers(file.string()));
  }
}
#endif

}  // namespace
}  // namespace datatidy_test
