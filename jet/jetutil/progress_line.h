// ProgressLine: the one-line progress display of jetutil check and compact on
// a terminal: pages read against the file's page count, and pages written.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "jet/base/page_observer.h"

namespace jet::jetutil {

class ProgressLine final : public PageObserver {
 public:
  // Draws on `out` as "<label>: 2250 of 5000 pages read (45%)" and, once
  // the first page is written, ", 1200 pages written". Redrawn in place at
  // most ten times a second.
  ProgressLine(std::FILE* out, std::string label);
  // Clears the line, leaving the cursor at its start.
  ~ProgressLine() override;
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  void PageRead(std::uint32_t page, std::uint32_t pageCount) override;
  void BytesWritten(std::size_t bytes) override;

 private:
  void Update();
  void Draw(const std::string& text);

  std::FILE* out_;
  std::string label_;
  // A page read again (the checker and the planner pass over the file more
  // than once) counts once: the figure is how much of the file has been seen.
  std::vector<bool> seen_;
  std::uint32_t seenCount_ = 0;
  std::uint32_t pageCount_ = 0;
  std::uint64_t bytesWritten_ = 0;
  std::chrono::steady_clock::time_point lastDrawn_{};
  bool drawn_ = false;
  std::size_t shownWidth_ = 0;
  // The compactor writes on a thread of its own while pages are read.
  std::mutex mutex_;
};

// Installs a ProgressLine for the command `label` while alive, when standard
// error is a terminal; otherwise does nothing at all.
class ProgressOnTerminal {
 public:
  explicit ProgressOnTerminal(const std::string& label);

 private:
  std::optional<ProgressLine> line_;
  std::optional<ScopedPageObserver> observing_;  // ends before line_ clears
};

}  // namespace jet::jetutil
