/*
 * Runs nodedirectory over a table of arguments, environment values and drop file paths, comparing
 * both the error and the directory for each row.
 */
#include "doorkit/commandline.h"

#include <gtest/gtest.h>

#include <vector>

#include "doorkit/kitstate.h"

namespace doorkit {
namespace {

TEST(CommandLine, NodeDirectoryFromArgumentOrEnvironment) {
  const std::string longdir(nodepathwidth - 1, 'd');  // fits with its separator
  // With its separator this comes to nodepathwidth + 1 characters, the shortest length refused;
  // longdir comes to exactly nodepathwidth, the longest accepted.
  const std::string toolongdir = longdir + "x";
  struct entrycase {
    // These are views, so longdir and toolongdir must outlive the table.
    std::vector<std::string_view> args;
    std::optional<std::string> env;
    entryerror error;
    std::string nodedir;
    std::string_view dropfile = {};
  };
  // {} passes no argument, while {""} passes one empty argument; both fall through to the
  // environment. Rows expecting an error also expect an empty directory, since a refused path must
  // not be handed back.
  const entrycase cases[] = {
      {{"/bbs/node1"}, std::nullopt, entryerror::none, "/bbs/node1\\"},
      {{"/bbs/node1/"}, std::nullopt, entryerror::none, "/bbs/node1/"},
      {{"C:\\NODE1\\"}, std::nullopt, entryerror::none, "C:\\NODE1\\"},
      {{"/arg"}, "/env", entryerror::none, "/arg\\"},
      {{}, "/env", entryerror::none, "/env\\"},
      {{""}, "/env/", entryerror::none, "/env/"},
      {{}, std::nullopt, entryerror::missing, ""},
      {{}, "", entryerror::missing, ""},
      {{"/a", "/b"}, "/env", entryerror::toomany, ""},
      {{longdir}, std::nullopt, entryerror::none, longdir + "\\"},
      {{toolongdir}, std::nullopt, entryerror::toolong, ""},
      {{}, toolongdir, entryerror::toolong, ""},
      // --dropfile's directory comes last.
      {{}, std::nullopt, entryerror::none, "/bbs/n3/", "/bbs/n3/DORINFO3.DEF"},
      {{}, std::nullopt, entryerror::none, "./", "DOOR.SYS"},
      {{}, "/env", entryerror::none, "/env\\", "/bbs/n3/DOOR.SYS"},
      {{"/a", "/b"}, std::nullopt, entryerror::toomany, "", "/bbs/DOOR.SYS"},
  };
  for (const auto& c : cases) {
    auto got = nodedirectory(c.args, c.env, c.dropfile);
    EXPECT_EQ(got.error, c.error) << c.nodedir;
    EXPECT_EQ(got.nodedir, c.nodedir);
  }
}

}  // namespace
}  // namespace doorkit
