// Page ownership: each page has one owner, and each row that holds
// another row's data serves one user.
#include "jet/check/checker_work.h"

#include <cstdint>
#include <string>

namespace jet::check_work {

// The number that stands for an owner in the page table; the walk over
// rows and long values claims pages by it, without a string each time.
std::uint32_t Checker::OwnerId(const std::string& owner) {
  auto [it, fresh] = ownerIds_.emplace(owner, static_cast<std::uint32_t>(owners_.size() + 1));
  if (fresh) owners_.push_back(owner);
  return it->second;
}

// Records that owner holds page; a second, different owner is a finding.
void Checker::Claim(std::uint32_t page, const std::string& owner, const char* structure) {
  Claim(page, OwnerId(owner), structure);
}

void Checker::Claim(std::uint32_t page, std::uint32_t id, const char* structure) {
  if (walk_ != nullptr) {
    walk_->events.push_back({PageWalk::Kind::Claim, page, id, structure});
    return;
  }
  if (page >= pageCount_) {
    Add(structure, page, owners_[id - 1] + " claims a page past the end of the file");
    return;
  }
  if (owner_[page] == 0) {
    owner_[page] = id;
  } else if (owner_[page] != id) {
    Add(structure, page, "page belongs to both " + owners_[owner_[page] - 1] + " and " + owners_[id - 1]);
  }
}

std::string Checker::OwnerOf(std::uint32_t page) const {
  return page < pageCount_ && owner_[page] != 0 ? owners_[owner_[page] - 1] : std::string();
}

// Records that a row holds another row's data (an overflow target, a row
// of a long value); false, for the caller to report, when it is used already.
bool Checker::Reference(RowPointer row) {
  if (walk_ == nullptr) return Referenced().Insert(row);
  if (row.page >= pageCount_) return false;  // as the full set, which covers every page
  if (walk_->earlierReferences != nullptr && walk_->earlierReferences->Contains(row)) return false;
  if (!walk_->references.insert(PageWalk::Key(row)).second) return false;
  walk_->events.push_back({PageWalk::Kind::Reference, row.page, row.row});
  return true;
}

// Rows that hold another row's data: overflow targets and long-value rows.
// Each may serve one user only. Made on first use: most files need it.
FileRowSet& Checker::Referenced() {
  if (!referenced_) referenced_.emplace(pageCount_);
  return *referenced_;
}

}  // namespace jet::check_work
