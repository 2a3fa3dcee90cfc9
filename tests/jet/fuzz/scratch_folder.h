// The fuzz targets' scratch folder: the engine works on real files, so an
// input that must be compacted is written there first.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

namespace jet_fuzz {

// A folder of this process's own (named after `target` and the process),
// made on first use and removed when the process exits.
inline const std::filesystem::path& ScratchFolder(const char* target) {
  struct Scratch {
    std::filesystem::path path;
    explicit Scratch(const char* name)
        : path(std::filesystem::temp_directory_path() / (std::string(name) + "-" + std::to_string(::getpid()))) {
      std::filesystem::create_directories(path);
    }
    ~Scratch() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  };
  static const Scratch scratch(target);
  return scratch.path;
}

}  // namespace jet_fuzz
