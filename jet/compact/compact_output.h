// CompactOutput: where the compactor's pages go. Pages are handed out in
// order of the copy, gathered into large blocks, and each block is written
// at its fixed offset in the file, on a thread of its own while the next
// pages are made, or at once on the caller's thread; the bytes are the
// same either way.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "jet/base/format.h"
#include "jet/os/file.h"

namespace jet {

class CompactOutput {
 public:
  CompactOutput(File& out, bool overlap);
  CompactOutput(const CompactOutput&) = delete;
  CompactOutput& operator=(const CompactOutput&) = delete;
  // Waits for the writing thread; what it had not written is lost.
  ~CompactOutput();

  // The bytes of the next page of the copy, to be filled before the next
  // call. Throws the JetError a write of an earlier block met.
  std::span<std::uint8_t, kPageSize> Next();
  // Writes what is left and syncs the file; throws what any write met.
  void Finish();

 private:
  struct Block {
    std::uint64_t offset = 0;
    std::vector<std::uint8_t> bytes;
  };
  void Hand(Block block);  // to the writer, or written at once
  void WriteBlocks();     // the writing thread

  File& out_;
  Block current_;
  std::uint64_t nextOffset_ = 0;
  std::thread writer_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Block> full_;                  // waiting to be written, in order
  std::vector<std::vector<std::uint8_t>> spare_;  // written, for reuse
  std::exception_ptr failure_;
  bool writing_ = false;  // a block taken from full_ is being written
  bool closing_ = false;
};

}  // namespace jet
