/*
 * Gathers pages into blocks and writes each at the file offset where its first page belongs. The
 * caller fills the span from Next before asking for another, and ends with Finish. Full blocks
 * pass through Hand, either straight to the file or over a queue to one writer thread, which
 * returns emptied buffers for reuse. The queue, spare buffers, failure and flags are shared under
 * the mutex; the block being filled belongs to the caller alone.
 */
#include "jet/compact/compact_output.h"

#include <utility>

namespace jet {
namespace {

// 1 MiB a write; at most kBlocks of them are held at once, so the output
// costs a few MiB whatever the size of the database.
constexpr std::size_t kBlockPages = 256;
constexpr std::size_t kBlocks = 3;

}  // namespace

CompactOutput::CompactOutput(File& out, bool overlap) : out_(out) {
  current_.bytes.reserve(kBlockPages * kPageSize);
  if (overlap) writer_ = std::thread([this] { WriteBlocks(); });
}

CompactOutput::~CompactOutput() {
  if (!writer_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
    full_.clear();
  }
  changed_.notify_all();
  writer_.join();
}

std::span<std::uint8_t, kPageSize> CompactOutput::Next() {
  if (current_.bytes.size() == kBlockPages * kPageSize) {
    Block done = std::move(current_);
    current_ = Block{};
    // nextOffset_ has not yet moved past the page about to be added, so after 256 pages the second
    // block starts at 256 * kPageSize.
    current_.offset = nextOffset_;
    Hand(std::move(done));
  }
  const std::size_t at = current_.bytes.size();
  current_.bytes.resize(at + kPageSize);
  nextOffset_ += kPageSize;
  return std::span<std::uint8_t, kPageSize>(current_.bytes.data() + at, kPageSize);
}

void CompactOutput::Hand(Block block) {
  if (!writer_.joinable()) {
    out_.WriteAt(block.offset, block.bytes);
    out_.StartWriteback(block.offset, block.bytes.size());
    block.bytes.clear();
    current_.bytes = std::move(block.bytes);
    return;
  }
  std::unique_lock lock(mutex_);
  // Counts the queued block, the one being written and this one: with one queued and one in
  // writing, 1 + 1 + 1 is not below 3, so the caller waits. A failure also ends the wait.
  changed_.wait(lock, [&] { return failure_ || full_.size() + (writing_ ? 1 : 0) + 1 < kBlocks; });
  if (failure_) std::rethrow_exception(failure_);
  full_.push_back(std::move(block));
  if (!spare_.empty()) {
    current_.bytes = std::move(spare_.back());
    spare_.pop_back();
  }
  lock.unlock();
  changed_.notify_all();
  if (current_.bytes.capacity() == 0) current_.bytes.reserve(kBlockPages * kPageSize);
}

void CompactOutput::WriteBlocks() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return closing_ || !full_.empty(); });
    // Tested on the queue, not closing_, so Finish still gets queued blocks written.
    if (full_.empty()) return;
    Block block = std::move(full_.front());
    full_.pop_front();
    writing_ = true;
    lock.unlock();
    std::exception_ptr failure;
    try {
      out_.WriteAt(block.offset, block.bytes);
      out_.StartWriteback(block.offset, block.bytes.size());
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    writing_ = false;
    if (failure) {
      failure_ = failure;
      full_.clear();
    } else {
      block.bytes.clear();
      spare_.push_back(std::move(block.bytes));
    }
    changed_.notify_all();
  }
}

void CompactOutput::Finish() {
  if (!current_.bytes.empty()) {
    Block last = std::move(current_);
    current_ = Block{};
    Hand(std::move(last));
  }
  if (writer_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
    }
    changed_.notify_all();
    writer_.join();
    // The join makes failure_ readable without the lock.
    if (failure_) std::rethrow_exception(failure_);
  }
  out_.Sync();
}

}  // namespace jet
