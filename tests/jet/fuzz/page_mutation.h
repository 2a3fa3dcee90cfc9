// PageMutation: damage to a Jet 4 file that keeps it a whole number of
// 4096-byte pages (unless it cuts the file), the way disks and crashes
// damage databases, for the fuzz targets' mutator and the mutation run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace jet_fuzz {

inline constexpr std::size_t kPage = 4096;

// Mutates a byte run of at most `maxSize` bytes in place (libFuzzer's own
// mutator, or nothing); returns its new size.
using ByteMutator = std::function<std::size_t(std::uint8_t* data, std::size_t size, std::size_t maxSize)>;

// Applies one or a few page-level mutations to the file in data[0, size)
// and returns its new size, never more than maxSize. The same seed gives
// the same damage. `what`, when given, receives a short account of it.
std::size_t MutatePages(std::uint8_t* data, std::size_t size, std::size_t maxSize, unsigned seed,
                        const ByteMutator& fallback, std::string* what = nullptr);

}  // namespace jet_fuzz
