// A test fixture with a scratch directory of its own, its real files and the same files
// behind a fault to plan (open, write, fsync, rename and unlink calls counted), for the file
// primitives' tests.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/testing/faultyfs.h"
#include "platform/posixfs.h"

namespace platform::testing {

class ScratchDirTest : public ::testing::Test {
 protected:
  PosixFileSystem posix;
  FaultyFileSystem faulty{posix};
  void SetUp() override {
    faulty.counted = callsnamed("any");
    char tmpl[] = "/tmp/platform-test-XXXXXX";
    dir = mkdtemp(tmpl);
  }
  void TearDown() override {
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
