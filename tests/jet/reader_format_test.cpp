// Opening files: format detection, the header's settings, passwords, RC4 and encoded databases.
#include <gtest/gtest.h>

#include <array>

#include "jet/page/data_page.h"
#include "jet/base/rc4.h"
#include "reader_support.h"
#include "tests/support/hex.h"

namespace jet {
namespace {

using testing::Jet4Fixture;
using testing::ScratchDir;

// RC4 XORs a keystream over the data, so the one call that turns the plain text into the cipher
// here would also turn it back. Rc4Apply works in place: data goes in as the plain bytes and is
// compared afterwards as spaced lower-case hex.
TEST(ReaderRc4, MatchesPublishedTestVectors) {
  struct Case {
    std::string key, plain, cipherHex;
  };
  for (const Case& c : {Case{"Key", "Plaintext", "bb f3 16 e8 d9 40 af 0a d3"}, Case{"Wiki", "pedia", "10 21 bf 04 20"},
                        Case{"Secret", "Attack at dawn", "45 a0 1f 64 5f c3 5b 38 35 52 54 4b 9b f5"}}) {
    std::vector<std::uint8_t> data(c.plain.begin(), c.plain.end());
    // The key is passed as a view of the string's own bytes, with its length and without a
    // terminating zero, which would change the keystream.
    Rc4Apply({reinterpret_cast<const std::uint8_t*>(c.key.data()), c.key.size()}, data);
    EXPECT_EQ(test_support::Hex(data), c.cipherHex) << c.key;
  }
}

// Every refusal names what the file is, and only a missing file is NotFound.
TEST(ReaderFormat, RefusesWhatIsNotJet4ByName) {
  ScratchDir dir;
  // The ACE and the short file are both derived from this sound Jet 4 file, so each differs from
  // it only in what its case is about.
  std::vector<std::uint8_t> jet4 = testing::ReadBytes(Jet4Fixture("emptyJet4.mdb"));
  std::vector<std::uint8_t> ace = jet4;
  // Exactly 15 characters replace bytes 4 to 18; the literal's terminating zero is not copied.
  std::memcpy(ace.data() + 4, "Standard ACE DB", 15);
  ace[0x14] = 2;
  testing::WriteAll(dir.Path("ace.accdb"), ace);
  testing::WriteAll(dir.Path("text.mdb"), std::vector<std::uint8_t>(5000, 'x'));
  testing::WriteAll(dir.Path("empty.mdb"), "");
  // The 300 bytes kept still hold the start of a Jet 4 header, so this one is refused as Corrupt,
  // while the empty file has nothing to recognise and is NotJet4.
  testing::WriteAll(dir.Path("short.mdb"), std::vector<std::uint8_t>(jet4.begin(), jet4.begin() + 300));

  struct Case {
    std::string path;
    ErrorKind kind;
    std::string named;
  };
  for (const Case& c : {Case{testing::Jet3Fixture(), ErrorKind::NotJet4, "Jet 3 (Access 97)"},
                        Case{dir.Path("ace.accdb"), ErrorKind::NotJet4, "ACE"},
                        Case{dir.Path("text.mdb"), ErrorKind::NotJet4, "not an Access database"},
                        Case{dir.Path("empty.mdb"), ErrorKind::NotJet4, "not an Access database"},
                        Case{dir.Path("short.mdb"), ErrorKind::Corrupt, "shorter than one page"},
                        Case{dir.Path("missing.mdb"), ErrorKind::NotFound, "missing.mdb"}}) {
    try {
      Database::Open(c.path, "");
      // ADD_FAILURE records the failure without throwing, so the remaining cases still run.
      ADD_FAILURE() << c.path << " opened";
    } catch (const JetError& e) {
      EXPECT_EQ(e.kind(), c.kind) << c.path << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
    }
  }
}

TEST(ReaderFormat, ReadsHeaderSettings) {
  auto db = Database::Open(Jet4Fixture("mdbreader-creation-date-V2000.mdb"), "");
  // As mdb-reader reports it: 2022-01-07T16:20:28.023Z.
  EXPECT_EQ(FormatDateTime(db->header().creationDate()), "2022-01-07 16:20:28");
  EXPECT_EQ(db->header().version(), 1u);
  EXPECT_FALSE(db->header().encoded());
  EXPECT_FALSE(db->header().hasPassword());
}

TEST(ReaderPassword, OpensOnlyWithTheExactPassword) {
  const std::string locked = Jet4Fixture("mdbreader-password-V2000_with-password.mdb");
  const std::string open = Jet4Fixture("mdbreader-password-V2000_no-password.mdb");
  struct Case {
    std::string path, password;
    bool opens;
  };
  // The wrong passwords differ from the right one in case, by a trailing space, by a missing last
  // letter and by extra length, so a comparison that folds, trims or stops early would fail here.
  for (const Case& c : {Case{locked, "password", true}, Case{locked, "Password", false}, Case{locked, "", false},
                        Case{locked, "password ", false}, Case{locked, "passwor", false},
                        Case{locked, "passwordpasswordpassword", false},
                        // Jet ignores a password given for a database that has none.
                        Case{open, "", true}, Case{open, "anything", true}}) {
    try {
      auto db = Database::Open(c.path, c.password);
      EXPECT_TRUE(c.opens) << "opened with \"" << c.password << "\"";
      // hasPassword tells of the file, not of the argument: the open copy given "anything" must
      // still report false.
      EXPECT_EQ(db->header().hasPassword(), c.path == locked);
    } catch (const JetError& e) {
      EXPECT_FALSE(c.opens) << e.what();
      EXPECT_EQ(e.kind(), ErrorKind::WrongPassword) << e.what();
      // A fixed text: neither the given nor the stored password shows.
      EXPECT_EQ(std::string(e.what()), c.path + (c.password.empty() ? ": the database password is missing"
                                                                     : ": wrong database password"));
    }
  }
  // The locked and the open copy hold the same data.
  auto a = Database::Open(locked, "password");
  auto b = Database::Open(open, "");
  std::vector<std::string> rows = testing::ReadEverything(*a, true);
  // Two empty lists would compare equal, so this makes sure there is something to compare.
  EXPECT_GT(rows.size(), 1u);
  EXPECT_EQ(rows, testing::ReadEverything(*b, true));
}

// An encoded database: every page but the header RC4-encrypted with the
// header's encoding key XOR the page number. Built from a real file, it must
// read exactly as the original.
TEST(ReaderFormat, ReadsEncodedDatabaseLikeThePlainOne) {
  ScratchDir dir;
  const std::string fixture = "testIndexPropertiesV2000.mdb";
  std::vector<std::uint8_t> bytes = testing::ReadBytes(Jet4Fixture(fixture));
  const std::uint32_t key = 0x5A17C3E9;
  std::span<std::uint8_t> page0(bytes.data(), kPageSize);
  // The header is stored masked. Toggling once bares it for the key to be written, and toggling
  // again restores the stored form; page0 is a view, so bytes itself changes.
  ToggleHeaderMask(page0);
  PutU32(page0, kHeaderEncodingKeyOffset, key);
  ToggleHeaderMask(page0);
  // Starts at 1 because page 0, the header, holds the key and must stay readable without it.
  for (std::uint32_t p = 1; p < bytes.size() / kPageSize; ++p) {
    std::uint32_t k = key ^ p;
    // The page key is laid out low byte first: for page 1, k is 0x5A17C3E8 and the bytes are E8 C3
    // 17 5A.
    std::array<std::uint8_t, 4> pageKey{static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(k >> 8),
                                        static_cast<std::uint8_t>(k >> 16), static_cast<std::uint8_t>(k >> 24)};
    // Each page is a separate call with its own key, so the keystream starts afresh and a page can
    // be decoded without those before it.
    Rc4Apply(pageKey, std::span(bytes.data() + std::size_t{p} * kPageSize, kPageSize));
  }
  testing::WriteAll(dir.Path("encoded.mdb"), bytes);

  auto plain = Database::Open(Jet4Fixture(fixture), "");
  auto encoded = Database::Open(dir.Path("encoded.mdb"), "");
  // These two show that the file was really taken as encoded and the key came back through the
  // mask; equal rows alone would not show that.
  EXPECT_TRUE(encoded->header().encoded());
  EXPECT_EQ(encoded->header().encodingKey(), key);
  EXPECT_EQ(testing::ReadEverything(*encoded), testing::ReadEverything(*plain));
}

}  // namespace
}  // namespace jet
