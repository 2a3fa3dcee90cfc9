/*
 * Recognises a database file from its first bytes, unmasks the settings region of page 0, and
 * reads or writes the password stored there. DetectFormat looks only at bytes in front of the
 * masked region, so it gives the same answer before and after ToggleHeaderMask. Header::Parse and
 * WriteHeaderPassword need the unmasked page, so the mask comes off first. Both derive the same
 * four-byte XOR mask from the creation date, and a password reads back correctly only if they use
 * the same date.
 */
#include "jet/file/header.h"

#include <array>
#include <cmath>
#include <cstring>

#include "common/utf.h"
#include "jet/base/rc4.h"

namespace jet {
namespace {

constexpr std::array<std::uint8_t, 4> kMagic{0x00, 0x01, 0x00, 0x00};
constexpr std::size_t kVersionOffset = 0x14;
constexpr std::array<std::uint8_t, 4> kHeaderMaskKey{0xC7, 0xDA, 0x39, 0x6B};

}  // namespace

FileFormat DetectFormat(Bytes start) {
  // The version field is the last one read and ends at byte 0x18, so 24 bytes are enough for every
  // access below.
  if (start.size() < kVersionOffset + 4) return FileFormat::NotDatabase;
  if (std::memcmp(start.data(), kMagic.data(), kMagic.size()) != 0) return FileFormat::NotDatabase;
  auto engine = std::string(reinterpret_cast<const char*>(start.data()) + 4, 15);
  std::uint32_t version = U32(start, kVersionOffset, "header");
  if (engine == "Standard ACE DB") return FileFormat::Ace;
  if (engine != "Standard Jet DB") return FileFormat::NotDatabase;
  if (version == 0) return FileFormat::Jet3;
  if (version == 1) return FileFormat::Jet4;
  // Any other version under the Jet name is classed as ACE, so Parse rejects it as not Jet 4.
  return FileFormat::Ace;
}

std::string DescribeFormat(FileFormat format) {
  switch (format) {
    case FileFormat::Jet3: return "a Jet 3 (Access 97) database";
    case FileFormat::Jet4: return "a Jet 4 (Access 2000/2002) database";
    case FileFormat::Ace: return "an ACE (Access 2007 or later, .accdb) database";
    case FileFormat::NotDatabase: break;
  }
  return "not an Access database";
}

void ToggleHeaderMask(std::span<std::uint8_t> page0) {
  // A shorter span is left unchanged, without an error.
  if (page0.size() < kHeaderMaskedOffset + kHeaderMaskedLength) return;
  Rc4Apply(kHeaderMaskKey, page0.subspan(kHeaderMaskedOffset, kHeaderMaskedLength));
}

Header Header::Parse(Bytes page0) {
  FileFormat format = DetectFormat(page0);
  if (format != FileFormat::Jet4) {
    throw JetError(ErrorKind::NotJet4, "the file is " + DescribeFormat(format) + ", not Jet 4");
  }
  const std::string where = "header on page 0";
  Header h;
  h.version_ = U32(page0, 0x14, where);
  h.codePage_ = U16(page0, kHeaderCodePageOffset, where);
  h.encodingKey_ = U32(page0, kHeaderEncodingKeyOffset, where);
  h.sortOrder_ = U32(page0, kHeaderSortOrderOffset, where);
  h.creationDate_ = F64(page0, kHeaderCreationDateOffset, where);

  // Jet 4 XORs the stored password with the creation date's integer part
  // as well, so the same password differs from file to file.
  std::array<std::uint8_t, 4> mask{};
  double date = h.creationDate_;
  // Converting a double outside the int32 range is undefined behaviour, so such a date, NaN or
  // infinity leaves the mask at zero. Otherwise the fraction is dropped and the low byte comes
  // first: 36526.5 gives 36526 = 0x8EAE, hence the mask AE 8E 00 00.
  if (std::isfinite(date) && date > -2147483648.0 && date < 2147483648.0) {
    auto whole = static_cast<std::uint32_t>(static_cast<std::int32_t>(date));
    for (int i = 0; i < 4; ++i) mask[i] = static_cast<std::uint8_t>(whole >> (8 * i));
  }
  RequireRange(page0, kHeaderPasswordOffset, kHeaderPasswordLength, where);
  // With that mask the stored bytes EF 8E decode to 41 00, the letter A. A zero character ends the
  // password; one that fills all 40 bytes has no terminator and ends with the loop.
  for (std::size_t i = 0; i + 1 < kHeaderPasswordLength; i += 2) {
    auto lo = static_cast<std::uint8_t>(page0[kHeaderPasswordOffset + i] ^ mask[i % 4]);
    auto hi = static_cast<std::uint8_t>(page0[kHeaderPasswordOffset + i + 1] ^ mask[(i + 1) % 4]);
    char16_t c = static_cast<char16_t>(lo | (hi << 8));
    if (c == 0) break;
    h.password_.push_back(c);
  }
  return h;
}

bool Header::VerifyPassword(std::string_view candidate) const {
  std::u16string wanted = common::Utf8ToUtf16(candidate);
  // Access keeps at most 20 characters.
  if (wanted.size() > kHeaderPasswordLength / 2) return false;
  // Constant-time over the stored length: no early exit on the first mismatch.
  std::size_t n = std::max(wanted.size(), password_.size());
  // A difference in length counts as a mismatch by itself, because the loop pads the shorter side
  // with zeros and a candidate with a trailing NUL would otherwise compare equal.
  unsigned diff = wanted.size() == password_.size() ? 0u : 1u;
  for (std::size_t i = 0; i < n; ++i) {
    char16_t a = i < wanted.size() ? wanted[i] : 0;
    char16_t b = i < password_.size() ? password_[i] : 0;
    diff |= static_cast<unsigned>(a ^ b);
  }
  return diff == 0;
}

void WriteHeaderPassword(std::span<std::uint8_t, kPageSize> page0, double creationDate,
                         std::string_view password) {
  const std::u16string text = common::Utf8ToUtf16(password);
  // The limit counts UTF-16 units, so a character outside the basic plane uses two of the 20.
  if (text.size() > kHeaderPasswordLength / 2) {
    throw JetError(ErrorKind::BadConnectionString,
                   "a Jet 4 database password has at most 20 characters");
  }
  std::array<std::uint8_t, 4> mask{};
  if (std::isfinite(creationDate) && creationDate > -2147483648.0 && creationDate < 2147483648.0) {
    auto whole = static_cast<std::uint32_t>(static_cast<std::int32_t>(creationDate));
    for (int i = 0; i < 4; ++i) mask[i] = static_cast<std::uint8_t>(whole >> (8 * i));
  }
  // Writes all 40 bytes, so nothing of a longer earlier password remains. Unused positions hold
  // the bare mask, which Parse turns back into the zero that ends the password.
  for (std::size_t i = 0; i < kHeaderPasswordLength; i += 2) {
    const char16_t c = i / 2 < text.size() ? text[i / 2] : u'\0';
    page0[kHeaderPasswordOffset + i] = static_cast<std::uint8_t>((c & 0xFF) ^ mask[i % 4]);
    page0[kHeaderPasswordOffset + i + 1] = static_cast<std::uint8_t>((c >> 8) ^ mask[(i + 1) % 4]);
  }
}

}  // namespace jet
