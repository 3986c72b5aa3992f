// A test fixture with a scratch directory of its own and no fault armed, for the file
// primitives' tests.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/faults.h"
#include "platform/posixfs.h"

namespace platform::testing {

class ScratchDirTest : public ::testing::Test {
 protected:
  PosixFileSystem posix;
  void SetUp() override {
    char tmpl[] = "/tmp/platform-test-XXXXXX";
    dir = mkdtemp(tmpl);
    faults::reset();
  }
  void TearDown() override {
    faults::reset();
    std::filesystem::remove_all(dir);
  }
  std::string at(const std::string& name) const { return dir + "/" + name; }
  void write(const std::string& name, const std::string& text, unsigned mode = 0644) {
    std::ofstream(at(name), std::ios::binary) << text;
    ::chmod(at(name).c_str(), mode);
  }
  std::string read(const std::string& name) const {
    std::stringstream s;
    s << std::ifstream(at(name), std::ios::binary).rdbuf();
    return s.str();
  }

  std::string dir;
};

}  // namespace platform::testing
