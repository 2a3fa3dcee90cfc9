// How a finding is recorded and worded: the limit on findings, notes
// against findings, and the texts that name indexes and key patterns.
#include "jet/check/checker_work.h"

#include <cstdint>
#include <span>
#include <string>
#include <utility>

namespace jet {

std::string Finding::Text() const { return structure + " on page " + std::to_string(page) + ": " + what; }

}  // namespace jet

namespace jet::check_work {

// An index as findings name it: `index "name"`, or `index 2` where no
// logical index names it.
std::string IndexText(const TableDef& def, std::size_t realIndex) {
  const std::string name = IndexName(def, realIndex);
  return "index " + (name.empty() ? std::to_string(realIndex) : Quote(name));
}

// A key pattern as hex, each weight its sort order decides (a Chinese
// ideograph's in 2052) as "????": only the rest is known from the row.
std::string PatternText(const KeyPattern& pattern) {
  std::string text = HexText(pattern.bytes);
  for (const KeyPattern::Hole& hole : pattern.holes) text.replace(2 * hole.offset, 4, "????");
  return text;
}

void Checker::Add(std::string structure, std::uint32_t page, std::string what) {
  if (walk_ != nullptr) {
    // Past the limit a finding is only counted: this walk alone has
    // filled the report by then, whatever came before it.
    if (walk_->findings.size() < kMaxFindings) {
      walk_->events.push_back({PageWalk::Kind::Finding});
      walk_->findings.push_back({std::move(structure), page, std::move(what)});
    } else {
      walk_->events.push_back({PageWalk::Kind::DroppedFinding});
    }
    return;
  }
  if (report_.findings.size() < kMaxFindings) {
    report_.findings.push_back({std::move(structure), page, std::move(what)});
  } else {
    ++dropped_;
  }
}

// What Access itself leaves in sound files: a note, a finding only under
// strict checking, which holds our own output to none. Not for a worker's
// walk: its notes would have no order.
void Checker::AddOrNote(std::string structure, std::uint32_t page, std::string what) {
  if (options_.strict) {
    Add(std::move(structure), page, std::move(what));
  } else if (report_.notes.size() < kMaxFindings) {
    report_.notes.push_back({std::move(structure), page, std::move(what)});
  }
}

// What cannot be verified exactly is information, never a finding.
void Checker::Note(std::string structure, std::uint32_t page, std::string what) {
  if (report_.unverified.size() < kMaxFindings) {
    report_.unverified.push_back({std::move(structure), page, std::move(what)});
  }
}

CheckReport Checker::Finish() {
  if (dropped_ > 0) {
    report_.findings.push_back({"database", 0, std::to_string(dropped_) + " further findings not listed"});
  }
  return std::move(report_);
}

}  // namespace jet::check_work
