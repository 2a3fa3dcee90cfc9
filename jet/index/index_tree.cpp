/*
 * Goes through an index B-tree in entry order in two ways. The walk recurses from the root, hands
 * pages and leaf entries to a visitor and checks order, bounds, sibling links and free space;
 * damage it can pass is reported, damage it cannot pass is thrown. The cursor keeps an explicit
 * stack of parsed pages and yields one leaf entry per call, checking only depth and page range.
 * Both take a node's children in entry order and its tail page last.
 */
#include "jet/index/index_tree.h"

#include <map>
#include <optional>
#include <unordered_set>
#include <utility>

#include "jet/base/jet_error.h"

namespace jet {
namespace {

std::string Describe(const IndexEntry& e) {
  return "row " + std::to_string(e.dataPage) + ":" + std::to_string(e.dataRow);
}

// One walk's state: pages seen (every page may appear once), the last leaf
// entry (entries must rise strictly across the whole leaf level) and the
// rightmost page seen on each level (for the sibling links).
class Walker {
 public:
  Walker(const ReadIndexPageFn& read, std::uint32_t pageCount, IndexTreeVisitor& visitor)
      : read_(read), pageCount_(pageCount), visitor_(visitor) {}

  // lower: every entry below must be greater; upper: at most this.
  void Visit(std::uint32_t pageNumber, int depth, const IndexEntry* lower, const IndexEntry* upper,
             std::uint32_t parent) {
    const std::string from = parent == 0 ? "the index root" : "index page " + std::to_string(parent);
    if (parent == 0) parent = pageNumber;  // damage at the root is reported on the root
    if (depth >= IndexTree::kMaxDepth) {
      Fail(parent, "tree is deeper than " + std::to_string(IndexTree::kMaxDepth) + " levels");
    }
    if (pageNumber == 0 || pageNumber >= pageCount_) {
      Fail(parent, from + " points at page " + std::to_string(pageNumber) + ", outside the file");
    }
    // Recorded before the page is read, so a child link back to an ancestor is stopped here rather
    // than recursing until the depth limit.
    if (!seen_.insert(pageNumber).second) {
      Fail(parent, from + " reaches page " + std::to_string(pageNumber) + " a second time");
    }
    read_(pageNumber, buffer_);
    IndexPage page = ParseIndexPage(buffer_, pageNumber);
    visitor_.OnPage(page, depth);
    CheckPageShape(page);
    LinkSibling(page, depth);

    if (page.leaf) {
      for (const IndexEntry& e : page.entries) {
        // Equal entries are a problem too, as the row pointer takes part in the comparison. last_
        // outlives this call, so the first entry of a leaf is compared with the final entry of the
        // leaf before it, even under another parent.
        if (last_ && CompareIndexEntries(*last_, e) >= 0) {
          visitor_.OnProblem(pageNumber, "entry for " + Describe(e) + " is not above the entry before it (" +
                                             Describe(*last_) + ")");
        }
        if (upper && CompareIndexEntries(e, *upper) > 0) {
          visitor_.OnProblem(pageNumber, "entry for " + Describe(e) +
                                             " is above its parent's entry for " + Describe(*upper));
        }
        visitor_.OnEntry(e);
        last_ = e;
      }
      return;
    }

    // Children are visited between the bounds their parent entries set; the
    // entries vector stays alive on this frame while the children are walked.
    const IndexEntry* below = lower;
    for (std::size_t i = 0; i < page.entries.size(); ++i) {
      const IndexEntry& e = page.entries[i];
      if (below && CompareIndexEntries(*below, e) >= 0) {
        visitor_.OnProblem(pageNumber, "node entry " + std::to_string(i) + " is not above the entry before it");
      }
      if (upper && CompareIndexEntries(e, *upper) > 0) {
        visitor_.OnProblem(pageNumber, "node entry " + std::to_string(i) + " is above its parent's entry");
      }
      // With node entries 10 and 20, the second child gets 10 as its lower and 20 as its upper
      // bound, and may itself hold 20.
      Visit(e.childPage, depth + 1, below, &e, pageNumber);
      below = &e;
    }
    // The tail has no entry of its own, so its upper bound is the one this page was given: null
    // where only tail links lead here from the root.
    if (page.tailPage != 0) {
      Visit(page.tailPage, depth + 1, below, upper, pageNumber);
    } else if (page.entries.empty()) {
      visitor_.OnProblem(pageNumber, "intermediate page has neither entries nor a tail page");
    }
  }

  // At the end every level's rightmost page must be the end of its chain.
  void FinishLevels() {
    // Neighbours were compared as each page arrived. The last page of a level has no later arrival
    // to compare with, so its next link is checked here.
    for (const auto& [depth, page] : rightmost_) {
      if (page.second != 0) {
        visitor_.OnProblem(page.first, "last page of its level links to next page " +
                                           std::to_string(page.second));
      }
    }
  }

 private:
  [[noreturn]] static void Fail(std::uint32_t page, const std::string& what) {
    throw JetError(ErrorKind::Corrupt, "index page on page " + std::to_string(page) + ": " + what);
  }

  void CheckPageShape(const IndexPage& page) {
    if (page.freeSpace != page.ExpectedFreeSpace()) {
      visitor_.OnProblem(page.pageNumber, "free space field says " + std::to_string(page.freeSpace) +
                                              ", entries leave " + std::to_string(page.ExpectedFreeSpace()));
    }
    if (page.leaf && page.tailPage != 0) {
      visitor_.OnProblem(page.pageNumber, "leaf page has tail page " + std::to_string(page.tailPage));
    }
  }

  // Depends on pages of one depth arriving left to right, which the depth-first walk gives. If
  // page 9 follows page 7 on a level, 9 must name 7 as previous and 7 must name 9 as next; a wrong
  // next link is reported on 7, the page that holds it.
  void LinkSibling(const IndexPage& page, int depth) {
    auto it = rightmost_.find(depth);
    const std::uint32_t expectedPrev = it == rightmost_.end() ? 0 : it->second.first;
    if (page.prevPage != expectedPrev) {
      visitor_.OnProblem(page.pageNumber, "previous-page link is " + std::to_string(page.prevPage) +
                                              ", the page before it on its level is " +
                                              std::to_string(expectedPrev));
    }
    if (it != rightmost_.end() && it->second.second != page.pageNumber) {
      visitor_.OnProblem(it->second.first, "next-page link is " + std::to_string(it->second.second) +
                                               ", the page after it on its level is " +
                                               std::to_string(page.pageNumber));
    }
    rightmost_[depth] = {page.pageNumber, page.nextPage};
  }

  const ReadIndexPageFn& read_;
  std::uint32_t pageCount_;
  IndexTreeVisitor& visitor_;
  std::unordered_set<std::uint32_t> seen_;
  std::optional<IndexEntry> last_;
  std::map<int, std::pair<std::uint32_t, std::uint32_t>> rightmost_;  // depth -> (page, its next link)
  std::vector<std::uint8_t> buffer_;
};

}  // namespace

IndexTree::IndexTree(ReadIndexPageFn readPage, std::uint32_t rootPage, std::uint32_t pageCount)
    : readPage_(std::move(readPage)), rootPage_(rootPage), pageCount_(pageCount) {}

// Each call starts a new Walker, so pages seen in one walk do not count as repeats in another.
void IndexTree::Walk(IndexTreeVisitor& visitor) const {
  Walker walker(readPage_, pageCount_, visitor);
  walker.Visit(rootPage_, 0, nullptr, nullptr, 0);
  walker.FinishLevels();
}

// Problems go to the visitor's empty default and are dropped; only damage that stops the walk
// reaches the caller, as an exception.
void IndexTree::ForEachEntry(const std::function<void(const IndexEntry&)>& fn) const {
  struct Forward : IndexTreeVisitor {
    const std::function<void(const IndexEntry&)>& fn;
    explicit Forward(const std::function<void(const IndexEntry&)>& f) : fn(f) {}
    void OnEntry(const IndexEntry& e) override { fn(e); }
  } forward(fn);
  Walk(forward);
}

IndexEntryCursor::IndexEntryCursor(ReadIndexPageFn readPage, std::uint32_t rootPage, std::uint32_t pageCount)
    : readPage_(std::move(readPage)), pageCount_(pageCount) {
  // Descend refuses a deeper path, so the stack never outgrows this reservation.
  path_.reserve(IndexTree::kMaxDepth);
  Descend(rootPage, 0);
}

// A parent of 0 stands for the root, whose errors name the root page itself; otherwise they name
// the page holding the bad link.
void IndexEntryCursor::Descend(std::uint32_t pageNumber, std::uint32_t parent) {
  const std::uint32_t at = parent == 0 ? pageNumber : parent;
  if (path_.size() >= static_cast<std::size_t>(IndexTree::kMaxDepth)) {
    throw JetError(ErrorKind::Corrupt, "index page on page " + std::to_string(at) + ": tree is deeper than " +
                                           std::to_string(IndexTree::kMaxDepth) + " levels");
  }
  if (pageNumber == 0 || pageNumber >= pageCount_) {
    throw JetError(ErrorKind::Corrupt, "index page on page " + std::to_string(at) + ": points at page " +
                                           std::to_string(pageNumber) + ", outside the file");
  }
  readPage_(pageNumber, buffer_);
  path_.push_back({ParseIndexPage(buffer_, pageNumber), 0});
}

// Resumes from the stack the last call left. The returned pointer leads into the leaf on top of
// it, which is popped only by a later call.
const IndexEntry* IndexEntryCursor::Next() {
  while (!path_.empty()) {
    Level& level = path_.back();
    const std::vector<IndexEntry>& entries = level.page.entries;
    if (level.page.leaf) {
      if (level.next < entries.size()) return &entries[level.next++];
      path_.pop_back();
      continue;
    }
    // Children in order: one per entry, then the tail page.
    const std::size_t i = level.next++;
    // The position was advanced before descending, so once the child is popped this page goes on
    // with the next one. A node with two entries and a tail descends at 0, 1 and 2 and is popped
    // at 3.
    if (i < entries.size()) {
      Descend(entries[i].childPage, level.page.pageNumber);
    } else if (i == entries.size() && level.page.tailPage != 0) {
      Descend(level.page.tailPage, level.page.pageNumber);
    } else {
      path_.pop_back();
    }
  }
  return nullptr;
}

}  // namespace jet
