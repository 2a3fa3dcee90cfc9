/*
 * Creates a test's folder under a random or a given name, and deletes it with its contents on
 * destruction.
 */
#include "tests/support/scratch_dir.h"

#include <random>
#include <stdexcept>

namespace test_support {

namespace fs = std::filesystem;

ScratchDir::ScratchDir(const std::string& prefix) {
  std::random_device random;
  const fs::path base = fs::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    path_ = base / (prefix + std::to_string(random()));
    // False means the folder already exists, so another number is drawn; other errors throw.
    if (fs::create_directory(path_)) return;
  }
  throw std::runtime_error("no scratch folder in " + base.string());
}

ScratchDir::ScratchDir(const fs::path& parent, const std::string& name) : path_(parent / name) {
  fs::remove_all(path_);
  fs::create_directories(path_);
}

ScratchDir::~ScratchDir() {
  // Taking an error code keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

}  // namespace test_support
