// PageFile: the page source; reads 4096-byte pages on demand (a run of
// pages read in order is read ahead in large blocks) and undoes Jet's RC4 masking.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "jet/base/bytes.h"
#include "jet/base/format.h"
#include "jet/file/header.h"
#include "jet/os/file.h"

namespace jet {

// One decoded page. Page 0 comes with its header region unmasked.
struct Page {
  std::uint32_t number = 0;
  std::array<std::uint8_t, kPageSize> bytes{};
  Bytes view() const { return {bytes.data(), bytes.size()}; }
};
using PageRef = std::shared_ptr<const Page>;

class UsageMap;

// Not thread-safe: one PageFile per thread (Share gives another thread one).
class PageFile {
 public:
  // Opens read-only (locked against writers) and parses the header.
  // Throws JetError (NotFound, InUse, Io, NotJet4, Corrupt).
  static std::unique_ptr<PageFile> Open(const std::string& path);
  // The same over an already opened file (tests, the compactor's output).
  static std::unique_ptr<PageFile> Open(std::unique_ptr<File> file);

  const Header& header() const { return header_; }
  // Whole pages in the file; a trailing partial page is not counted.
  std::uint32_t pageCount() const { return pageCount_; }
  std::uint64_t fileSize() const { return fileSize_; }
  File& file() { return *file_; }
  // A second page source over the same open file, for another thread: its
  // own cache and read-ahead, reading the file side by side with this one.
  // Its reads tell no page observer, which belongs to the opening thread.
  std::unique_ptr<PageFile> Share() const;

  // Reads and decodes one page through a small cache. Throws
  // JetError(Corrupt) for a page number past the end of the file.
  PageRef Read(std::uint32_t page);
  // Reads one page as stored, without decoding (no page cache; it may come
  // from the read-ahead, so the file must not change under an open PageFile).
  void ReadRaw(std::uint32_t page, std::span<std::uint8_t> out);
  // Encrypts or decrypts (the same operation) a page of an encoded database
  // in place; does nothing for page 0 or when the database is not encoded.
  void TogglePageEncoding(std::uint32_t page, std::span<std::uint8_t> bytes) const;

  // The reference usage map read last, by the raw pointer to its row (see
  // UsageMap::Read): tables whose definitions share one such map would
  // otherwise each read all of its map pages, a cost that grows with the
  // square of the file. The file does not change under a PageFile.
  struct MapMemo {
    std::uint32_t at = 0;  // 0: none (no map row lies on page 0)
    std::shared_ptr<const UsageMap> map;
  };
  MapMemo& lastReferenceMap() { return lastReferenceMap_; }

 private:
  explicit PageFile(std::unique_ptr<File> file);

  // Pages read ahead at once for a run read in order: few calls into the
  // system for a pass over a table. A run starts small and doubles while it
  // goes on, so two neighbours met by chance cost little copying. A run may
  // go down the file as well as up (a long value's chain is often laid from
  // its last page to its first).
  static constexpr std::uint32_t kReadAheadPages = 64;
  static constexpr std::uint32_t kFirstReadAheadPages = 4;
  // How many pages a walk in order may step over and still be a run.
  static constexpr std::uint32_t kRunGapPages = 3;
  // Runs followed at once (a table's data pages beside its long values,
  // say), each with a buffer of its own.
  static constexpr std::size_t kReadAheadRuns = 4;
  struct ReadAhead {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
    std::uint32_t next = 0;  // pages the next fill reads
    std::uint64_t lastUse = 0;
    bool down = false;  // the run goes towards the start of the file
    std::vector<std::uint8_t> bytes;
  };
  ReadAhead* FindReadAhead(std::uint32_t page);
  void Fill(ReadAhead& run, std::uint32_t page);

  static constexpr std::size_t kCacheSlots = 64;
  std::shared_ptr<File> file_;
  bool observed_ = true;  // reads are reported to the page observer
  Header header_;
  std::uint32_t pageCount_ = 0;
  std::uint64_t fileSize_ = 0;
  std::array<PageRef, kCacheSlots> cache_{};
  MapMemo lastReferenceMap_;
  std::array<ReadAhead, kReadAheadRuns> runs_{};
  std::uint64_t uses_ = 0;
  // The pages read last on their own, to see a run begin, also where runs
  // are read in turns (a long value's pages between another's).
  std::array<std::uint32_t, kReadAheadRuns> singles_ = [] {
    std::array<std::uint32_t, kReadAheadRuns> none{};
    none.fill(UINT32_MAX);
    return none;
  }();
  std::size_t nextSingle_ = 0;
  // +1 or -1 where `page` follows one of singles_ up or down the file
  // closely enough to start a run there; 0 otherwise.
  int RunStartingAt(std::uint32_t page) const;
};

}  // namespace jet
