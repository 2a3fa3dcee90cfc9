// The work of a salvage: the source's pages as mended so far, the pages
// added at the end, and the copy written from them.
#include <algorithm>
#include <array>

#include "jet/index/keys/learn_weights.h"
#include "jet/page/data_page.h"
#include "jet/repair/salvager.h"

namespace jet::salvage {

PageRef Work::Read(std::uint32_t page) {
  auto it = mended_.find(page);
  if (it != mended_.end()) return it->second;
  return source_.Read(page);
}

Page& Work::Edit(std::uint32_t page) {
  auto it = mended_.find(page);
  if (it != mended_.end()) return *it->second;
  auto copy = std::make_shared<Page>(*source_.Read(page));
  return *mended_.emplace(page, std::move(copy)).first->second;
}

std::uint32_t Work::Append() {
  auto fresh = std::make_shared<Page>();
  fresh->number = pageCount_;
  mended_.emplace(pageCount_, std::move(fresh));
  return pageCount_++;
}

const LearnedWeights& Work::Weights() {
  if (!weights_) {
    try {
      weights_ = LearnWeights(source_);
    } catch (const JetError&) {
      weights_.emplace();  // a catalog that cannot be read teaches nothing
    }
  }
  return *weights_;
}

RowPointer Work::AddMapRow(std::vector<std::uint8_t> row) {
  std::size_t used = kDataPageRowTableOffset;
  for (const auto& r : mapRows_) used += r.size() + 2;
  if (mapPage_ == 0 || used + row.size() + 2 > kPageSize) {
    mapPage_ = Append();
    mapRows_.clear();
  }
  mapRows_.push_back(std::move(row));
  // Like the pages Access keeps map rows on: a data page of owner 0.
  Page& page = Edit(mapPage_);
  page.bytes.fill(0);
  page.bytes[0] = kPageData;
  page.bytes[1] = 0x01;
  std::vector<Bytes> rows(mapRows_.begin(), mapRows_.end());
  LayDataPageRows(page.bytes, rows);
  // Taken at once: a damaged pointer past the source's end may name it.
  const RowPointer at{mapPage_, static_cast<std::uint8_t>(mapRows_.size() - 1)};
  TakeMapRow(at);
  return at;
}

std::set<std::uint32_t> Work::MapRowPages() const {
  std::set<std::uint32_t> pages;
  for (std::uint32_t raw : mapRowsTaken_) pages.insert(RowPointer::FromRaw(raw).page);
  return pages;
}

// The copy: the source's pages as stored, the mended ones encoded again.
void Salvager::WriteOut(File& out) {
  PageFile& file = work_.source();
  std::vector<std::uint8_t> batch;
  constexpr std::uint32_t kBatchPages = 64;
  std::array<std::uint8_t, kPageSize> bytes{};
  for (std::uint32_t first = 0; first < work_.pageCount(); first += kBatchPages) {
    batch.clear();
    const std::uint32_t last = std::min(work_.pageCount(), first + kBatchPages);
    for (std::uint32_t p = first; p < last; ++p) {
      auto mended = work_.mended().find(p);
      if (mended == work_.mended().end()) {
        file.ReadRaw(p, bytes);
      } else {
        bytes = mended->second->bytes;
        file.TogglePageEncoding(p, bytes);
      }
      batch.insert(batch.end(), bytes.begin(), bytes.end());
    }
    out.WriteAt(std::uint64_t{first} * kPageSize, batch);
  }
  out.Sync();
}

}  // namespace jet::salvage
