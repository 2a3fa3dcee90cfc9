// ScratchDir: a folder of a test's own, removed with everything in it when
// the test ends.
#pragma once

#include <filesystem>
#include <string>

namespace test_support {

class ScratchDir {
 public:
  // A new folder in the system's temporary folder, named `prefix` and a
  // random number that nobody has used.
  explicit ScratchDir(const std::string& prefix = "scratch-");
  // `parent/name`, created with its parents; whatever an earlier run left
  // there is removed first.
  ScratchDir(const std::filesystem::path& parent, const std::string& name);
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace test_support
