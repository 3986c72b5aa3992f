/*
 * Checks that readconfig, run on a real CONFIG.DAT in a scratch directory, lowers thresholds above
 * 20 and resets the run's counters. The fixture moves the process into that directory, where
 * readconfig looks, and moves it back before deleting it.
 */
#include "voting/entry.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "doorkit/kitstate.h"
#include "platform/posixfs.h"

namespace voting {
namespace {

class InTempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = std::filesystem::current_path();
    dir_ = std::filesystem::temp_directory_path() / ("tallix_entry_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    std::filesystem::current_path(dir_);
    doorkit::kitstate.files = &files_;
  }
  void TearDown() override {
    doorkit::kitstate.files = nullptr;
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path old_, dir_;
  platform::PosixFileSystem files_;
};

TEST_F(InTempDir, ReadConfigLowersThresholdsAboveTwentyAndClearsTheRun) {
  // Only the upper bound is enforced: 25 comes down to 20, while -1 stays. The third text has no
  // fourth line, and minlevel then reads as 0.
  struct Case {
    const char* text;
    votingconfig want;
  } const cases[] = {
      {"4\r\n25\r\n30\r\n10\r\n", {4, 20, 20, 10}},
      {"4\n20\n21\n10\n", {4, 20, 20, 10}},
      {"2\n-1\n0\n", {2, -1, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::ofstream(dir_ / "CONFIG.DAT", std::ios::binary) << c.text;
    // Non-zero beforehand, so the checks below can tell a reset from values left alone.
    tallix.removed = 3;
    tallix.mustpack = 1;
    readconfig();
    EXPECT_EQ(tallix.settings.pending, c.want.pending);
    EXPECT_EQ(tallix.settings.yesneeded, c.want.yesneeded);
    EXPECT_EQ(tallix.settings.noneeded, c.want.noneeded);
    EXPECT_EQ(tallix.settings.minlevel, c.want.minlevel);
    EXPECT_EQ(tallix.removed, 0);
    EXPECT_EQ(tallix.mustpack, 0);
  }
  tallix = tallixrun{};
}

}  // namespace
}  // namespace voting
