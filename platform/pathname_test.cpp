/*
 * Checks the string work on paths under both separator rules: splitting off the last name, turning
 * a host path into a directory to open, and joining a name to a directory.
 */
#include "platform/pathname.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(PathName, SplitsAtTheLastSeparatorOfItsKind) {
  struct Case {
    std::string_view path;
    Separators kind;
    std::string_view dir, name;
  } cases[] = {
      {"VOTING.LCK", Separators::dos, "", "VOTING.LCK"},
      {"door\\data/USERVOTE.DAT", Separators::dos, "door\\data/", "USERVOTE.DAT"},
      {"door/data\\USERVOTE.DAT", Separators::dos, "door/data\\", "USERVOTE.DAT"},
      {"/DIALDEX.DAT", Separators::dos, "/", "DIALDEX.DAT"},
      {"node1/", Separators::dos, "node1/", ""},
      {"shared/odd\\name", Separators::host, "shared/", "odd\\name"},
      {"odd\\name", Separators::host, "", "odd\\name"},
      {"", Separators::dos, "", ""},
  };
  // The separator stays with the directory, so the two parts end to end give the path back:
  // "node1/" splits into "node1/" and an empty name.
  for (const Case& c : cases) {
    PathParts parts = pathparts(c.path, c.kind);
    EXPECT_EQ(parts.dir, c.dir) << c.path;
    EXPECT_EQ(parts.name, c.name) << c.path;
  }
}

TEST(PathName, DirectoryOfAHostPath) {
  EXPECT_EQ(directoryof("DIALDEX.DAT"), ".");
  EXPECT_EQ(directoryof("/DIALDEX.DAT"), "/");
  EXPECT_EQ(directoryof("board/shared/DIALDEX.DAT"), "board/shared");
  EXPECT_EQ(directoryof("board\\DIALDEX.DAT"), ".");
}

TEST(PathName, JoinsWithOneSeparator) {
  EXPECT_EQ(joinpath("", "CONFIG.DAT"), "CONFIG.DAT");
  EXPECT_EQ(joinpath("door", "CONFIG.DAT"), "door/CONFIG.DAT");
  EXPECT_EQ(joinpath("door/", "CONFIG.DAT"), "door/CONFIG.DAT");
  // The same directory under both rules: to DOS its "\" already separates, so nothing is added; in
  // a host path it is part of the name, so a "/" follows.
  EXPECT_EQ(joinpath("door\\", "CONFIG.DAT"), "door\\CONFIG.DAT");
  EXPECT_EQ(joinpath("door\\", "CONFIG.DAT", Separators::host), "door\\/CONFIG.DAT");
}

}  // namespace
}  // namespace platform
