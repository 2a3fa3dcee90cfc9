// Header: the database header page (page 0): format, masked settings and password.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "jet/base/bytes.h"
#include "jet/base/format.h"

namespace jet {

enum class FileFormat { Jet3, Jet4, Ace, NotDatabase };

// What a file's first bytes say it is; needs no more than the first 0x18 bytes.
FileFormat DetectFormat(Bytes start);
// "Jet 4", "Jet 3 (Access 97)", ... for messages.
std::string DescribeFormat(FileFormat format);

// Byte offsets of the Jet 4 header page.
inline constexpr std::size_t kHeaderMaskedOffset = 0x18;
inline constexpr std::size_t kHeaderMaskedLength = 128;
inline constexpr std::size_t kHeaderCodePageOffset = 0x3C;
inline constexpr std::size_t kHeaderEncodingKeyOffset = 0x3E;
inline constexpr std::size_t kHeaderPasswordOffset = 0x42;
inline constexpr std::size_t kHeaderPasswordLength = 40;
inline constexpr std::size_t kHeaderSortOrderOffset = 0x6E;
inline constexpr std::size_t kHeaderCreationDateOffset = 0x72;

// Applies (or removes: RC4 is symmetric) the fixed RC4 mask that Jet puts over
// the settings region of page 0. The span must hold at least the region.
void ToggleHeaderMask(std::span<std::uint8_t> page0);

// The settings of a Jet 4 header. The password is kept only for verifying.
class Header {
 public:
  // Parses an unmasked page 0. Throws JetError(NotJet4) naming what the file
  // is when it is not Jet 4, JetError(Corrupt) when the page is too short.
  static Header Parse(Bytes page0);

  std::uint32_t version() const { return version_; }
  std::uint16_t codePage() const { return codePage_; }
  std::uint32_t sortOrder() const { return sortOrder_; }
  double creationDate() const { return creationDate_; }
  std::uint32_t encodingKey() const { return encodingKey_; }
  // Encoded databases have every page but the header RC4-encrypted.
  bool encoded() const { return encodingKey_ != 0; }
  bool hasPassword() const { return !password_.empty(); }
  // Case-sensitive comparison of a UTF-8 password with the stored one; an
  // empty candidate matches a database without password.
  bool VerifyPassword(std::string_view candidate) const;

 private:
  std::uint32_t version_ = 0;
  std::uint16_t codePage_ = 0;
  std::uint32_t sortOrder_ = 0;
  double creationDate_ = 0;
  std::uint32_t encodingKey_ = 0;
  std::u16string password_;
};

// Stores a database password in an unmasked header page (UTF-8 in; Jet keeps
// UTF-16, at most 20 characters, XORed with the creation date). Throws
// JetError(BadConnectionString) for a password that Jet cannot hold.
void WriteHeaderPassword(std::span<std::uint8_t, kPageSize> page0, double creationDate,
                         std::string_view password);


}  // namespace jet
