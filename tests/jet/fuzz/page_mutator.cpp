// libFuzzer's custom mutator for both engine targets: mutates whole
// databases page by page (see page_mutation.h), so that a 3 MB seed is
// fuzzed whole rather than cut to a short prefix.
#include <cstddef>
#include <cstdint>

#include "page_mutation.h"

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                                               unsigned int seed) {
  return jet_fuzz::MutatePages(data, size, maxSize, seed, LLVMFuzzerMutate);
}
