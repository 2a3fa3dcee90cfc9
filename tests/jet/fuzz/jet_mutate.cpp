// jet-mutate: writes a copy of a database damaged by the fuzz targets' page
// mutator, for mutation runs outside the fuzzer (scripts/mutation-run.sh).
//
//   jet-mutate SRC DST SEED
//
// The same SEED gives the same damage; what was done is printed on one line.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "page_mutation.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: jet-mutate SRC DST SEED\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "jet-mutate: cannot read %s\n", argv[1]);
    return 1;
  }
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t size = bytes.size();
  // Room for a page appended past the end.
  bytes.resize(size + jet_fuzz::kPage);
  std::string what;
  const std::size_t made = jet_fuzz::MutatePages(bytes.data(), size, bytes.size(),
                                                 static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10)), {}, &what);
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(made));
  if (!out.flush()) {
    std::fprintf(stderr, "jet-mutate: cannot write %s\n", argv[2]);
    return 1;
  }
  std::printf("%s\n", what.c_str());
  return 0;
}
