// UTF-8 <-> UTF-16 conversion: Jet 4 stores text as UTF-16, Win32 takes file
// names as UTF-16, everything else in the project is UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace common {

// Never fails. An unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

// Never fails. A byte that cannot start a sequence, or a sequence cut off by
// the end of the text, becomes U+FFFD and the conversion goes on with the next
// byte; the continuation bytes of a sequence are taken as they come, unchecked.
std::u16string Utf8ToUtf16(std::string_view text);

#if defined(_WIN32)
// The same for the wide strings of the Win32 `...W` calls (wchar_t is UTF-16
// there).
std::wstring Utf8ToWide(std::string_view text);
std::string WideToUtf8(std::wstring_view text);
#endif

}  // namespace common
