// SeedDatabases: the databases the fuzzer starts from, read once, so that
// a target can tell which of them an input was mutated from and what rows
// it held before.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "row_text.h"

namespace jet_fuzz {

// A seed that is neither protected by a password nor encoded, so that its
// bytes are its pages.
struct SeedDatabase {
  std::string name;
  std::vector<std::uint8_t> bytes;
  jet::Catalog catalog;
  std::vector<TableRows> tables;
};

class SeedDatabases {
 public:
  // Reads every file of the folder that opens without a password, is not
  // encoded and whose every row reads; others (a Jet 3 file, a protected
  // one) are left out, as are their mutants.
  static SeedDatabases Load(const std::string& folder);

  // The seed the input was mutated from: of those sharing more than half of
  // the input's pages (same number, same bytes), one of its size, else the
  // one sharing most; nullptr where none does or two tie. A page mutator
  // keeps most pages as they were, so this finds the origin of a damaged,
  // a grown or a cut file (unless cut to a few pages).
  const SeedDatabase* Origin(const std::uint8_t* data, std::size_t size) const;

  std::size_t size() const { return seeds_.size(); }

 private:
  std::vector<SeedDatabase> seeds_;
};

}  // namespace jet_fuzz
