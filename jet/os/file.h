// File: the platform file layer under the page source (open, lock, positioned I/O).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace jet {

class File {
 public:
  // Opens an existing file for reading and takes a shared lock so that no
  // writer (Access, Jet, our own compactor) can hold it at the same time.
  // Throws JetError (NotFound, InUse, Io).
  static std::unique_ptr<File> OpenReadOnly(const std::string& path);
  // Creates a file that must not exist yet, opened for reading and writing
  // under an exclusive lock. Throws JetError (DestinationExists, Io).
  static std::unique_ptr<File> CreateNew(const std::string& path);
  // Removes a file; a file that is already gone is not an error.
  static void Remove(const std::string& path);

  virtual ~File() = default;
  // Reads exactly out.size() bytes at offset; a short read is a JetError (Io).
  virtual void ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) = 0;
  // Writes all bytes at offset. Throws JetError (NoSpace, Io).
  virtual void WriteAt(std::uint64_t offset, std::span<const std::uint8_t> data) = 0;
  virtual std::uint64_t Size() = 0;
  virtual void Sync() = 0;
  virtual const std::string& Path() const = 0;
};

}  // namespace jet
