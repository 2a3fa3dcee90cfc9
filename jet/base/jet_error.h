// JetError: the one exception type that leaves the engine's public boundary.
#pragma once

#include <stdexcept>
#include <string>

namespace jet {

// What went wrong, so that callers can react without parsing messages.
enum class ErrorKind {
  Io,                  // the operating system refused a read, write or sync
  NotFound,            // the source file does not exist
  NotJet4,             // the file is not a Jet 4 database (Jet 3, ACE, not a database)
  WrongPassword,       // the database password is missing or does not match
  Corrupt,             // the file is damaged; the message names the damage
  DestinationExists,   // compaction never overwrites an existing file
  InUse,               // another process holds the database
  BadConnectionString, // a connection string that does not parse
  UnknownProvider,     // a connection string naming a provider we do not stand in for
  NoSpace,             // the disk or a file size limit is full
  NotImplemented,
};

class JetError : public std::runtime_error {
 public:
  JetError(ErrorKind kind, const std::string& message)
      : std::runtime_error(message), kind_(kind) {}
  ErrorKind kind() const { return kind_; }

 private:
  ErrorKind kind_;
};

}  // namespace jet
