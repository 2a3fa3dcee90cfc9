// RC4: Jet masks the header region and the pages of encoded databases with it.
#pragma once

#include <cstdint>
#include <span>

namespace jet {

// XORs data in place with the RC4 key stream of key (encryption and
// decryption are the same operation).
void Rc4Apply(std::span<const std::uint8_t> key, std::span<std::uint8_t> data);

}  // namespace jet
