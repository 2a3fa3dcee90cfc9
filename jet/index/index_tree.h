// IndexTree: walks one index B-tree from its root page to every leaf entry,
// in key order, guarding against loops, runaway depth and bad page numbers.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "jet/index/index_page.h"

namespace jet {

// Reads one page (kIndexPageSize bytes) into out; throws JetError when the
// page cannot be read.
using ReadIndexPageFn = std::function<void(std::uint32_t pageNumber, std::vector<std::uint8_t>& out)>;

// What a walk reports besides the entries themselves. Default: nothing.
class IndexTreeVisitor {
 public:
  virtual ~IndexTreeVisitor() = default;
  // Every page of the tree, parents before children, left to right.
  virtual void OnPage(const IndexPage& /*page*/, int /*depth*/) {}
  // Every leaf entry, in index order.
  virtual void OnEntry(const IndexEntry& /*entry*/) {}
  // A damage that does not stop the walk (order, sibling links, free space).
  virtual void OnProblem(std::uint32_t /*page*/, const std::string& /*what*/) {}
};

class IndexTree {
 public:
  // Trees deeper than this cannot come from a file of 2^32 pages of 4 KiB.
  static constexpr int kMaxDepth = 16;

  // pageCount bounds every page number the tree may reference.
  IndexTree(ReadIndexPageFn readPage, std::uint32_t rootPage, std::uint32_t pageCount);

  // Visits the whole tree. Throws JetError(Corrupt, "index page on page N:
  // ...") where it cannot go on: a page that is no index page or out of the
  // file, a page reached twice (a loop or shared child), a tree too deep.
  void Walk(IndexTreeVisitor& visitor) const;

  // Every leaf entry in order; the compactor rebuilds indexes from these.
  void ForEachEntry(const std::function<void(const IndexEntry&)>& fn) const;

 private:
  ReadIndexPageFn readPage_;
  std::uint32_t rootPage_;
  std::uint32_t pageCount_;
};

// The leaf entries of a tree in order, one at a time, holding only the
// pages on the path from the root: for a writer that lays a rebuilt index
// out page by page. It guards depth and page numbers as the walk does
// (JetError Corrupt); loops and shared pages are the walk's to find, which
// is expected to have gone over the tree first.
class IndexEntryCursor {
 public:
  IndexEntryCursor(ReadIndexPageFn readPage, std::uint32_t rootPage, std::uint32_t pageCount);
  // The next entry, or null past the last; valid until the next call.
  const IndexEntry* Next();

 private:
  struct Level {
    IndexPage page;
    std::size_t next = 0;  // entry (or, past them, the tail) to go to next
  };
  void Descend(std::uint32_t pageNumber, std::uint32_t parent);

  ReadIndexPageFn readPage_;
  std::uint32_t pageCount_;
  std::vector<Level> path_;
  std::vector<std::uint8_t> buffer_;
};

}  // namespace jet
