/*
 * Keeps one terminal line up to date from page events. Reads and writes update counters under a
 * mutex, then Update decides whether to redraw and Draw overwrites the line in place. Events
 * between redraws are still counted and show up in the next one.
 */
#include "jet/jetutil/progress_line.h"

#include "jet/base/format.h"
#include "jet/os/terminal.h"

namespace jet::jetutil {

namespace {

constexpr auto kRedrawEvery = std::chrono::milliseconds(100);

}  // namespace

ProgressLine::ProgressLine(std::FILE* out, std::string label) : out_(out), label_(std::move(label)) {}

ProgressLine::~ProgressLine() {
  // Zero width means that nothing was drawn, so there is nothing to clear.
  if (shownWidth_ == 0) return;
  // Spaces rather than an escape sequence: every console understands them.
  std::fprintf(out_, "\r%s\r", std::string(shownWidth_, ' ').c_str());
  std::fflush(out_);
}

void ProgressLine::PageRead(std::uint32_t page, std::uint32_t pageCount) {
  std::lock_guard lock(mutex_);
  pageCount_ = pageCount;
  if (seen_.size() < pageCount) seen_.resize(pageCount, false);
  // The bound check ignores a page number past the reported count.
  if (page < seen_.size() && !seen_[page]) {
    seen_[page] = true;
    ++seenCount_;
  }
  Update();
}

void ProgressLine::BytesWritten(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  bytesWritten_ += bytes;
  Update();
}

// The caller must hold mutex_.
void ProgressLine::Update() {
  const auto now = std::chrono::steady_clock::now();
  // drawn_ lets the first event draw at once.
  if (drawn_ && now - lastDrawn_ < kRedrawEvery) return;
  drawn_ = true;
  lastDrawn_ = now;
  std::string text = label_ + ": " + std::to_string(seenCount_) + " of " + std::to_string(pageCount_) +
                     " pages read";
  // Widened to 64 bits first, as the product would overflow 32 bits beyond 42,949,672 pages.
  if (pageCount_ > 0) text += " (" + std::to_string(std::uint64_t{seenCount_} * 100 / pageCount_) + "%)";
  if (bytesWritten_ > 0) text += ", " + std::to_string(bytesWritten_ / kPageSize) + " pages written";
  Draw(text);
}

void ProgressLine::Draw(const std::string& text) {
  // A shorter line is padded so that nothing of the longer one stays.
  std::string line = text;
  if (line.size() < shownWidth_) line.append(shownWidth_ - line.size(), ' ');
  shownWidth_ = line.size();
  std::fprintf(out_, "\r%s", line.c_str());
  std::fflush(out_);
}

ProgressOnTerminal::ProgressOnTerminal(const std::string& label) {
  if (!StandardErrorIsTerminal()) return;
  // The line must exist before the observer that refers to it.
  line_.emplace(stderr, label);
  observing_.emplace(*line_);
}

}  // namespace jet::jetutil
