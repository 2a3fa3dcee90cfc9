// Damage as a power cut leaves it: the second half of the data page holding a
// table's first row is zeroed (rows are stored from the end of a page, so its
// rows lose their bytes while the page's header and row table stay).
#pragma once

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "jet/table/database.h"

namespace datatidy_test_support {

// Returns the number of rows the table had on that page, or 0 when the
// table has no rows.
inline std::size_t TearFirstDataPage(const std::string& path, const std::string& password,
                                     const std::string& table) {
  std::optional<std::uint32_t> page;
  std::size_t rowsOnPage = 0;
  {
    auto db = jet::Database::Open(path, password);
    const jet::TableDef def = db->LoadTable(table);
    db->ForEachRow(def, [&](const jet::RowLocation& at, jet::Bytes) {
      if (!page) page = at.data.page;
      if (at.data.page == *page) ++rowsOnPage;
    });
  }
  if (!page) return 0;
  constexpr std::size_t kPage = 4096;
  const std::vector<char> zeros(kPage / 2, 0);
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(static_cast<std::streamoff>(std::uint64_t{*page} * kPage + kPage / 2));
  file.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
  return rowsOnPage;
}

// Damage that loses a table whole: its definition page zeroed, while its
// catalog row still names it.
inline void ZeroTableDefinition(const std::string& path, const std::string& password, const std::string& table) {
  std::uint32_t page = 0;
  {
    auto db = jet::Database::Open(path, password);
    page = db->LoadTable(table).page;
  }
  constexpr std::size_t kPage = 4096;
  const std::vector<char> zeros(kPage, 0);
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(static_cast<std::streamoff>(std::uint64_t{page} * kPage));
  file.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
}

}  // namespace datatidy_test_support
