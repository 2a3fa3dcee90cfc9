// The stored database password under DPAPI: what ProtectPassword writes,
// UnprotectPassword gives back for the same user, and nothing else.
#include <gtest/gtest.h>

#include <string>

#include "datatidy/core/base64.h"
#include "datatidy/core/password_protection.h"

namespace windows_test {
namespace {

using datatidy::DecodeBase64;
using datatidy::EncodeBase64;
using datatidy::IsProtectedPassword;
using datatidy::ProtectPassword;
using datatidy::UnprotectPassword;

class DpapiRoundTrip : public testing::TestWithParam<std::string> {};

TEST_P(DpapiRoundTrip, GivesThePasswordBackAndNeverShowsIt) {
  const std::string& password = GetParam();
  const std::string stored = ProtectPassword(password);
  EXPECT_TRUE(IsProtectedPassword(stored)) << stored;
  if (password.size() > 3) {
    EXPECT_EQ(stored.find(password), std::string::npos) << stored;
  }
  EXPECT_EQ(UnprotectPassword(stored), password);
}

INSTANTIATE_TEST_SUITE_P(Passwords, DpapiRoundTrip,
                         testing::Values(std::string("password"), std::string(),
                                         std::string("p;w=\"x\" 'y'"), std::string("密码-123"),
                                         std::string("a\0b", 3)));

TEST(DpapiStoredForm, PlainValueAsAnAdministratorWritesItIsTakenAsItIs) {
  EXPECT_FALSE(IsProtectedPassword("password"));
  EXPECT_EQ(UnprotectPassword("password"), "password");
  EXPECT_EQ(UnprotectPassword(""), "");
}

TEST(DpapiStoredForm, DamagedProtectedValueGivesNothing) {
  const std::string stored = ProtectPassword("password");
  const std::string prefix = stored.substr(0, stored.find(':') + 1);
  std::string blob = DecodeBase64(stored.substr(prefix.size())).value();

  // The signature at the end covers the content; Wine's DPAPI (unlike
  // Windows) ignores changes to some header fields, so the last byte is
  // the one changed.
  std::string flipped = blob;
  flipped.back() ^= 0x5A;
  EXPECT_EQ(UnprotectPassword(prefix + EncodeBase64(flipped)), std::nullopt);
  EXPECT_EQ(UnprotectPassword(prefix + EncodeBase64(blob.substr(0, blob.size() - 1))), std::nullopt);
  EXPECT_EQ(UnprotectPassword(prefix + "not base64!"), std::nullopt);
  EXPECT_EQ(UnprotectPassword(prefix), std::nullopt);
}

}  // namespace
}  // namespace windows_test
