// Standard base64 (RFC 4648, with padding), for the protected form of the
// stored password.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace datatidy {

std::string EncodeBase64(std::string_view bytes);
// Nothing for text that is not well-formed base64.
std::optional<std::string> DecodeBase64(std::string_view text);

}  // namespace datatidy
