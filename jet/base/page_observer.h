// PageObserver: a watch on the pages the engine reads and writes, for a
// progress display around a long operation (a check or a compaction of a
// large file), without the operation itself knowing about it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace jet {

class PageObserver {
 public:
  virtual ~PageObserver() = default;
  // `page` of a file of `pageCount` pages came from disk (a cache hit does
  // not). Called on the thread that reads it.
  virtual void PageRead(std::uint32_t page, std::uint32_t pageCount) = 0;
  // `bytes` were written to a file the engine created (a compacted copy).
  // Called on the thread that writes them, which may not be the one that
  // reads (the compactor writes on a thread of its own).
  virtual void BytesWritten(std::size_t bytes) = 0;
};

// Installs `observer` for every page read and write of the process while the
// scope lives; the previous one (normally none) comes back afterwards.
// Install it before the operation starts and on the thread that runs it:
// the hook is process-wide and meant for a command-line program.
class ScopedPageObserver {
 public:
  explicit ScopedPageObserver(PageObserver& observer);
  ~ScopedPageObserver();
  ScopedPageObserver(const ScopedPageObserver&) = delete;
  ScopedPageObserver& operator=(const ScopedPageObserver&) = delete;

 private:
  PageObserver* previous_;
};

// For the page source and the file layer: report to the installed observer,
// if any.
void NotifyPageRead(std::uint32_t page, std::uint32_t pageCount);
void NotifyBytesWritten(std::size_t bytes);

}  // namespace jet
