#pragma once
// The two ends the console prints to: a pseudo-terminal standing in for the
// serial port and a named pipe standing in for the parallel port.

#include <string>

#include "common/pseudo_terminal.h"

namespace receipt {

class VirtualSerialPort {
 public:
  // `linkPath`, when not empty, becomes a symbolic link to the terminal, so
  // that the console can be given a name that stays the same between runs.
  explicit VirtualSerialPort(const std::string& linkPath);
  ~VirtualSerialPort();
  VirtualSerialPort(const VirtualSerialPort&) = delete;
  VirtualSerialPort& operator=(const VirtualSerialPort&) = delete;

  int fd() const { return terminal_.master(); }
  const std::string& devicePath() const { return terminal_.devicePath(); }
  // Whatever has arrived; empty when nothing has.
  std::string read();

 private:
  // Holds the terminal itself too, so it never hangs up between jobs.
  common::PseudoTerminal terminal_;
  std::string linkPath_;
};

class VirtualParallelPort {
 public:
  // Creates the named pipe at `path` (replacing a stale pipe, never a file).
  explicit VirtualParallelPort(const std::string& path);
  ~VirtualParallelPort();
  VirtualParallelPort(const VirtualParallelPort&) = delete;
  VirtualParallelPort& operator=(const VirtualParallelPort&) = delete;

  int fd() const { return reader_; }
  const std::string& path() const { return path_; }
  std::string read();

 private:
  int reader_ = -1;
  int keepOpen_ = -1;  // a writer of our own: each job's close is not the end of the stream
  std::string path_;
};

}  // namespace receipt
