#include "voting/entry.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "doorkit/kitstate.h"

namespace voting {
namespace {

std::string setwith(std::vector<std::string> args, const char* env) {
  doorkit::resetkitstate();
  if (env) {
    setenv("QTRXNODE", env, 1);
  } else {
    unsetenv("QTRXNODE");
  }
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  nodepathresult result = setnodepath(static_cast<int>(args.size()), argv.data());
  if (result == nodepathresult::missing) return "<none>";
  if (result == nodepathresult::toolong) return "<too long>";
  return doorkit::kitstate.nodepath.data();
}

TEST(NodePath, EndsInExactlyOneSeparator) {
  struct Case {
    std::vector<std::string> args;
    const char* env;
    const char* path;
  } const cases[] = {
      {{"tallix", "NODE1"}, nullptr, "NODE1\\"},
      {{"tallix", "NODE1\\"}, nullptr, "NODE1\\"},
      {{"tallix", "../NODE1/"}, nullptr, "../NODE1/"},
      {{"tallix", "NODE1"}, "ENVNODE", "NODE1\\"},
      {{"tallix"}, "ENVNODE", "ENVNODE\\"},
      {{"tallix", ""}, "ENVNODE/", "ENVNODE/"},
      {{"tallix"}, nullptr, "<none>"},
      {{"tallix"}, "", "<none>"},
      {{"tallix", std::string(doorkit::nodepathwidth - 1, 'd')}, nullptr, "<fits>"},
      {{"tallix", std::string(doorkit::nodepathwidth, 'd')}, nullptr, "<too long>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string got = setwith(c.args, c.env);
    if (std::string_view(c.path) == "<fits>") {
      // Kept whole, with its separator.
      EXPECT_EQ(got, c.args[1] + "\\");
    } else {
      EXPECT_EQ(got, c.path);
    }
  }
  unsetenv("QTRXNODE");
  doorkit::resetkitstate();
}

class InTempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = std::filesystem::current_path();
    dir_ = std::filesystem::temp_directory_path() / ("tallix_entry_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path old_, dir_;
};

TEST_F(InTempDir, ReadConfigLowersThresholdsAboveTwentyAndClearsTheRun) {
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
