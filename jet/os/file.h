// File: the platform file layer under the page source (open, lock, positioned I/O).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace jet {

class File {
 public:
  // Opens an existing regular file for reading and takes a shared lock so
  // that no writer (Access, Jet, our own compactor) can hold it at the same
  // time. Anything else (a FIFO, a device, a folder) is refused at once,
  // without waiting for a writer. Throws JetError (NotFound, InUse, Io).
  static std::unique_ptr<File> OpenReadOnly(const std::string& path);
  // Creates a file that must not exist yet, opened for reading and writing
  // under an exclusive lock, with at most the given permission bits (POSIX
  // mode bits; the process's umask narrows them further; Windows ignores
  // them). Throws JetError (DestinationExists, Io).
  static std::unique_ptr<File> CreateNew(const std::string& path, std::uint32_t permissions = 0666);
  // Removes a file; a file that is already gone is not an error.
  static void Remove(const std::string& path);
  // Whether anything (a file of any kind, a folder, a dangling link) has
  // this name; looks at the name only, never opens it.
  static bool Exists(const std::string& path);
  // Gives a closed file its final name, which must not exist: the name
  // shows the whole file or nothing. Throws JetError (DestinationExists, Io).
  static void RenameNoReplace(const std::string& from, const std::string& to);

  virtual ~File() = default;
  // Reads exactly out.size() bytes at offset; a short read is a JetError (Io).
  // Several threads may read at once (page sources shared between them).
  virtual void ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) = 0;
  // Writes all bytes at offset. Throws JetError (NoSpace, Io).
  virtual void WriteAt(std::uint64_t offset, std::span<const std::uint8_t> data) = 0;
  virtual std::uint64_t Size() = 0;
  virtual void Sync() = 0;
  // Asks the system to start putting these written bytes on the disk now,
  // without waiting, so that a later Sync has little left to do. A hint:
  // where the platform has no such call it does nothing, and what fails
  // here is reported by Sync.
  virtual void StartWriteback(std::uint64_t /*offset*/, std::uint64_t /*length*/) {}
  virtual const std::string& Path() const = 0;
  // The file's permission bits (0666 where the platform has none).
  virtual std::uint32_t Permissions() = 0;
};

}  // namespace jet
