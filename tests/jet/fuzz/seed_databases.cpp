#include "seed_databases.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "jet/table/catalog.h"
#include "jet/base/jet_error.h"
#include "jet/file/page_file.h"
#include "page_mutation.h"
#include "tests/support/file_bytes.h"

namespace jet_fuzz {

SeedDatabases SeedDatabases::Load(const std::string& folder) {
  namespace fs = std::filesystem;
  SeedDatabases seeds;
  std::vector<fs::path> paths;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.is_regular_file()) paths.push_back(entry.path());
  }
  std::sort(paths.begin(), paths.end());
  for (const fs::path& path : paths) {
    try {
      auto file = jet::PageFile::Open(path.string());
      // A database with a password is compacted only with it: its mutants
      // are refused before any row is read. An encoded one's pages are
      // compared as stored, which says nothing of their rows.
      if (file->header().hasPassword() || file->header().encoded()) continue;
      const jet::Catalog catalog = jet::Catalog::Read(*file);
      SeedDatabase seed{path.filename().string(), {}, catalog, ReadAllRows(*file, catalog)};
      seed.bytes = test_support::ReadBytes(path);
      seeds.seeds_.push_back(std::move(seed));
    } catch (const jet::JetError&) {
    }
  }
  return seeds;
}

const SeedDatabase* SeedDatabases::Origin(const std::uint8_t* data, std::size_t size) const {
  const SeedDatabase* best = nullptr;
  std::size_t bestShared = 0;
  bool bestSameSize = false;
  bool tied = false;
  for (const SeedDatabase& seed : seeds_) {
    const std::size_t common = std::min(size, seed.bytes.size()) / kPage;
    std::size_t shared = 0;
    for (std::size_t p = 0; p < common; ++p) {
      shared += std::memcmp(data + p * kPage, seed.bytes.data() + p * kPage, kPage) == 0;
    }
    if (2 * shared <= size / kPage) continue;
    const bool sameSize = size == seed.bytes.size();
    if (best != nullptr && sameSize == bestSameSize && shared == bestShared) {
      tied = true;
    } else if (best == nullptr || (sameSize && !bestSameSize) || (sameSize == bestSameSize && shared > bestShared)) {
      best = &seed;
      bestShared = shared;
      bestSameSize = sameSize;
      tied = false;
    }
  }
  // Two seeds that share as many of a short prefix: neither can be told the origin.
  return tied ? nullptr : best;
}

}  // namespace jet_fuzz
