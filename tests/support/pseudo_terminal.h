// PseudoTerminal: a pseudo-terminal standing in for a serial port in the
// tests and benchmarks: the program under test opens devicePath(), the test
// reads what arrives on the other side. Unix only.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "common/pseudo_terminal.h"

namespace test_support {

class PseudoTerminal {
 public:
  PseudoTerminal();

  // The device the program opens, e.g. /dev/pts/3.
  const std::string& devicePath() const { return terminal_.devicePath(); }

  // Reads until `count` bytes have arrived or `timeout` passes.
  std::string read(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Returns what has arrived as soon as anything has, or nothing after `timeout`.
  std::string readSome(std::chrono::milliseconds timeout);
  // Reads until nothing more arrives for `quiet`.
  std::string readUntilQuiet(std::chrono::milliseconds quiet = std::chrono::milliseconds(300));
  // Reads and discards `count` bytes, however long they take.
  void drain(std::size_t count);
  // Hangs up the reading side, so that writes to the device fail.
  void hangUp() { terminal_.CloseMaster(); }

  // The reading side (non-blocking), for a test's own poll().
  int readingSide() const { return terminal_.master(); }
  // The device opened for writing and raw, for a plain write() baseline; the
  // caller closes it.
  int openWritingSide() const;

 private:
  common::PseudoTerminal terminal_;
};

}  // namespace test_support
