// The Jet 4 basics every on-disk structure shares: the page size, the page
// types and the row pointer. The layouts of the structures themselves are in
// the headers that own them and in docs/jet4-format.md.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace jet {

inline constexpr std::size_t kPageSize = 4096;

// Page types: the first byte of every page but the header.
enum PageType : std::uint8_t {
  kPageHeader = 0x00,
  kPageData = 0x01,
  kPageTableDef = 0x02,
  kPageIndexNode = 0x03,
  kPageIndexLeaf = 0x04,
  kPageUsageMap = 0x05,
};

// A row address as Jet stores it in 4 bytes: page number in the upper three
// bytes, row number in the low byte.
struct RowPointer {
  std::uint32_t page = 0;
  std::uint8_t row = 0;
  static RowPointer FromRaw(std::uint32_t raw) { return {raw >> 8, static_cast<std::uint8_t>(raw & 0xFF)}; }
  std::uint32_t raw() const { return (page << 8) | row; }
  bool operator==(const RowPointer&) const = default;
};

// "page:row", as every message names a row.
inline std::string RowText(RowPointer p) { return std::to_string(p.page) + ":" + std::to_string(p.row); }

}  // namespace jet
