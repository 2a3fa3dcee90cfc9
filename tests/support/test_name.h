// The running test's name as a file name, for folders of its own.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace test_support {

// "Suite.Test", with the '/' of parameterised tests replaced by '_'.
inline std::string CurrentTestName() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  return name;
}

}  // namespace test_support
