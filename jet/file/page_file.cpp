#include "jet/file/page_file.h"

#include <algorithm>

#include "jet/base/page_observer.h"
#include "jet/base/rc4.h"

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
  ToggleHeaderMask(first);
  pf->header_ = Header::Parse(first);
  std::uint64_t pages = pf->fileSize_ / kPageSize;
  pf->pageCount_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(pages, 0x00FFFFFF));
  return pf;
}

// A page inside a run's buffer, or a page a short step past its end (the
// run goes on: a walk over one table's pages skips the pages of others that
// lie between them); nothing otherwise.
PageFile::ReadAhead* PageFile::FindReadAhead(std::uint32_t page) {
  for (ReadAhead& run : runs_) {
    if (run.count == 0) continue;
    if (page >= run.first && page < run.first + run.count) return &run;
    if (!run.down && page >= run.first + run.count && page <= run.first + run.count + kRunGapPages) return &run;
    if (run.down && page < run.first && std::uint64_t{page} + kRunGapPages + 1 >= run.first) return &run;
  }
  return nullptr;
}

int PageFile::RunStartingAt(std::uint32_t page) const {
  for (std::uint32_t single : singles_) {
    if (single == UINT32_MAX) continue;
    if (page > single && page - single <= 1 + kRunGapPages) return 1;
    if (page < single && single - page <= 1 + kRunGapPages) return -1;
  }
  return 0;
}

// Reads the run's next block: from `page` on, or for a run going down, the
// block that ends at `page`.
void PageFile::Fill(ReadAhead& run, std::uint32_t page) {
  const std::uint32_t count = std::min(run.next, run.down ? page + 1 : pageCount_ - page);
  const std::uint32_t first = run.down ? page + 1 - count : page;
  run.next = std::min(kReadAheadPages, run.next * 2);
  run.bytes.resize(std::size_t{kReadAheadPages} * kPageSize);
  run.count = 0;  // nothing usable should the read fail
  file_->ReadAt(std::uint64_t{first} * kPageSize, std::span(run.bytes.data(), std::size_t{count} * kPageSize));
  run.first = first;
  run.count = count;
}

void PageFile::ReadRaw(std::uint32_t page, std::span<std::uint8_t> out) {
  if (page >= pageCount_) {
    throw JetError(ErrorKind::Corrupt, "page " + std::to_string(page) + " is past the end of the file (" +
                                           std::to_string(pageCount_) + " pages)");
  }
  ReadAhead* run = FindReadAhead(page);
  if (run == nullptr) {
    if (const int step = RunStartingAt(page); step != 0) {
      // A second page in order, up or down, starts a run: the least
      // recently used buffer follows it from here.
      run = &*std::min_element(runs_.begin(), runs_.end(),
                               [](const ReadAhead& a, const ReadAhead& b) { return a.lastUse < b.lastUse; });
      run->next = kFirstReadAheadPages;
      run->down = step < 0;
      Fill(*run, page);
    }
  } else if (page < run->first || page >= run->first + run->count) {
    Fill(*run, page);
  }
  if (run == nullptr) {
    file_->ReadAt(std::uint64_t{page} * kPageSize, out.first(kPageSize));
    singles_[nextSingle_] = page;
    nextSingle_ = (nextSingle_ + 1) % singles_.size();
  } else {
    run->lastUse = ++uses_;
    const std::size_t at = std::size_t{page - run->first} * kPageSize;
    std::copy_n(run->bytes.begin() + static_cast<std::ptrdiff_t>(at), kPageSize, out.begin());
  }
  if (observed_) NotifyPageRead(page, pageCount_);
}

std::unique_ptr<PageFile> PageFile::Share() const {
  std::unique_ptr<PageFile> shared(new PageFile(nullptr));
  shared->file_ = file_;
  shared->header_ = header_;
  shared->pageCount_ = pageCount_;
  shared->fileSize_ = fileSize_;
  shared->observed_ = false;
  return shared;
}

void PageFile::TogglePageEncoding(std::uint32_t page, std::span<std::uint8_t> bytes) const {
  if (page == 0 || !header_.encoded()) return;
  std::array<std::uint8_t, 4> key{};
  std::uint32_t k = header_.encodingKey() ^ page;
  for (int i = 0; i < 4; ++i) key[i] = static_cast<std::uint8_t>(k >> (8 * i));
  Rc4Apply(key, bytes);
}

PageRef PageFile::Read(std::uint32_t page) {
  PageRef& slot = cache_[page % kCacheSlots];
  if (slot && slot->number == page) return slot;
  // A slot's page that no caller holds any more is overwritten in place:
  // a pass over many pages then allocates none.
  std::shared_ptr<Page> fresh =
      slot && slot.use_count() == 1 ? std::const_pointer_cast<Page>(slot) : std::make_shared<Page>();
  slot.reset();  // a failed read leaves the slot empty, not half written
  fresh->number = page;
  ReadRaw(page, fresh->bytes);
  if (page == 0) {
    ToggleHeaderMask(fresh->bytes);
  } else {
    TogglePageEncoding(page, fresh->bytes);
  }
  slot = fresh;
  return fresh;
}

}  // namespace jet
