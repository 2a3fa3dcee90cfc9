/*
 * Opens a Jet 4 file and hands out its pages decoded. Open checks the format and parses the header
 * first, because later reads need its page count for bounds and its key for decoding. Read then
 * goes through a small cache, and on a miss through ReadRaw and the decoding step.
 */
#include "jet/page_file.h"

#include <algorithm>

#include "jet/page_observer.h"
#include "jet/rc4.h"

namespace jet {

PageFile::PageFile(std::unique_ptr<File> file) : file_(std::move(file)) {}

std::unique_ptr<PageFile> PageFile::Open(const std::string& path) {
  return Open(File::OpenReadOnly(path));
}

std::unique_ptr<PageFile> PageFile::Open(std::unique_ptr<File> file) {
  std::unique_ptr<PageFile> pf(new PageFile(std::move(file)));
  pf->fileSize_ = pf->file_->Size();
  std::array<std::uint8_t, kPageSize> first{};
  std::size_t have = static_cast<std::size_t>(std::min<std::uint64_t>(pf->fileSize_, kPageSize));
  pf->file_->ReadAt(0, std::span(first.data(), have));
  FileFormat format = DetectFormat(Bytes(first.data(), have));
  if (format != FileFormat::Jet4) {
    throw JetError(ErrorKind::NotJet4,
                   pf->file_->Path() + " is " + DescribeFormat(format) + ", not a Jet 4 database");
  }
  if (have < kPageSize) {
    throw JetError(ErrorKind::Corrupt, "header on page 0: file is shorter than one page");
  }
  // Format detection has already run on the bytes as stored; the header fields can be parsed only
  // once the mask is off.
  ToggleHeaderMask(first);
  pf->header_ = Header::Parse(first);
  // The division drops a partial page at the end of the file.
  std::uint64_t pages = pf->fileSize_ / kPageSize;
  pf->pageCount_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(pages, 0x00FFFFFF));
  return pf;
}

// Gives the bytes as stored, still masked or encoded; out must have room for a full page.
void PageFile::ReadRaw(std::uint32_t page, std::span<std::uint8_t> out) {
  if (page >= pageCount_) {
    throw JetError(ErrorKind::Corrupt, "page " + std::to_string(page) + " is past the end of the file (" +
                                           std::to_string(pageCount_) + " pages)");
  }
  file_->ReadAt(std::uint64_t{page} * kPageSize, out.first(kPageSize));
  NotifyPageRead(page, pageCount_);
}

void PageFile::TogglePageEncoding(std::uint32_t page, std::span<std::uint8_t> bytes) const {
  if (page == 0 || !header_.encoded()) return;
  std::array<std::uint8_t, 4> key{};
  // Each page gets its own key: 0x01020304 with page 5 gives 0x01020301, stored low byte first as
  // 01 03 02 01. RC4 is its own inverse, so the same call encodes and decodes.
  std::uint32_t k = header_.encodingKey() ^ page;
  for (int i = 0; i < 4; ++i) key[i] = static_cast<std::uint8_t>(k >> (8 * i));
  Rc4Apply(key, bytes);
}

PageRef PageFile::Read(std::uint32_t page) {
  // Pages whose numbers differ by a multiple of kCacheSlots compete for one slot.
  PageRef& slot = cache_[page % kCacheSlots];
  if (slot && slot->number == page) return slot;
  auto fresh = std::make_shared<Page>();
  fresh->number = page;
  ReadRaw(page, fresh->bytes);
  if (page == 0) {
    ToggleHeaderMask(fresh->bytes);
  } else {
    TogglePageEncoding(page, fresh->bytes);
  }
  // Stored only after decoding, so a read that throws leaves the earlier page cached.
  slot = fresh;
  return fresh;
}

}  // namespace jet
