// The fuzz targets' scratch folder: the engine works on real files, so an
// input that must be compacted is written there first.
#pragma once

#include <filesystem>
#include <string>

#include "tests/support/scratch_dir.h"

namespace jet_fuzz {

// A folder of this process's own (named after `target`), made on first use
// and removed when the process exits.
inline const std::filesystem::path& ScratchFolder(const char* target) {
  static const test_support::ScratchDir scratch(std::string(target) + "-");
  return scratch.path();
}

}  // namespace jet_fuzz
