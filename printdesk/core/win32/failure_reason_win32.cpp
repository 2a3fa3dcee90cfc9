#include "printdesk/core/failure_reason.h"

#include <windows.h>

#include "common/utf.h"

namespace printdesk {

std::string FailureReason(const std::string& path, int error) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message;
  if (length > 0 && text) message = common::WideToUtf8(std::wstring_view(text, length));
  if (text) LocalFree(text);
  // System messages end with a full stop and a line break.
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
    message.pop_back();
  if (message.empty()) message = "error " + std::to_string(error);
  return path + ": " + message;
}

// Windows grants ports to every user; there is no group to join.
std::string MissingGroupHint(const std::string&) { return {}; }

}  // namespace printdesk
