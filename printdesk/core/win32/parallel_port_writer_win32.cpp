#include "printdesk/core/parallel_port_writer.h"

#include <windows.h>

#include "common/utf.h"
#include "printdesk/core/failure_reason.h"
#include "printdesk/core/parallel_port_names.h"

namespace printdesk {

namespace {

constexpr DWORD kPieceBytes = 4096;

HANDLE AsHandle(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }

std::string Describe(const std::string& name) {
  return FailureReason(name, static_cast<int>(GetLastError()));
}

}  // namespace

ParallelPortWriter::~ParallelPortWriter() {
  if (handle_ != kClosed) CloseHandle(AsHandle(handle_));
}

void ParallelPortWriter::openDevice(const std::string& utf8Name) {
  // "LPT1" and "LPT2" name the port devices themselves; anything else is a
  // file. Other port numbers are refused here: CreateFile would make a file
  // of "LPT10", and "LPT3" may be a port this console does not drive.
  if (ClassifyParallelName(utf8Name) == ParallelTarget::NoSuchPort)
    throw ParallelPortError(utf8Name + ": no such parallel port (LPT1 and LPT2 are the ports)");
  HANDLE handle = CreateFileW(common::Utf8ToWide(utf8Name).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                              nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) throw ParallelPortError(Describe(utf8Name));
  handle_ = reinterpret_cast<std::intptr_t>(handle);
  name_ = utf8Name;
}

bool ParallelPortWriter::writeDevice(const Payload& bytes, std::stop_token stop) {
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    // A stop is seen between pieces; a piece the printer is slow to take
    // still holds the job until it is taken.
    if (stop.stop_requested()) return false;
    DWORD chunk = left > kPieceBytes ? kPieceBytes : static_cast<DWORD>(left);
    DWORD written = 0;
    if (!WriteFile(AsHandle(handle_), data, chunk, &written, nullptr))
      throw ParallelPortError(Describe(name_));
    data += written;
    left -= written;
  }
  if (!FlushFileBuffers(AsHandle(handle_)))
    throw ParallelPortError(Describe(name_));
  return true;
}

void ParallelPortWriter::closeDevice() {
  if (handle_ == kClosed) return;
  HANDLE handle = AsHandle(handle_);
  handle_ = kClosed;
  if (!CloseHandle(handle)) throw ParallelPortError(Describe(name_));
}

}  // namespace printdesk
