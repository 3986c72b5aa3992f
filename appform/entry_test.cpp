/*
 * Runs nodedirectory over one table of argument lists and environment values, comparing the error
 * for every row and the directory only on success.
 */
#include "appform/entry.h"

#include <gtest/gtest.h>

#include <vector>

#include "doorkit/kitstate.h"

namespace appform {
namespace {

TEST(FormixEntry, NodeDirectoryFromArgumentOrEnvironment) {
  const std::string longdir(doorkit::nodepathwidth - 1, 'd');  // fits with its separator
  struct entrycase {
    // The views point at literals or at longdir, which therefore has to outlive the table.
    std::vector<std::string_view> args;
    std::optional<std::string> env;
    entryerror error;
    std::string nodedir;
  };
  // The longest accepted path is nodepathwidth - 1 characters plus the added backslash. With one
  // more x it fills the width by itself, and the separator takes it over.
  const entrycase cases[] = {
      {{"/bbs/node1"}, std::nullopt, entryerror::none, "/bbs/node1\\"},
      {{"/bbs/node1/"}, std::nullopt, entryerror::none, "/bbs/node1/"},
      {{"C:\\NODE1\\"}, std::nullopt, entryerror::none, "C:\\NODE1\\"},
      {{"/arg"}, "/env", entryerror::none, "/arg\\"},
      {{}, "/env", entryerror::none, "/env\\"},
      {{""}, "/env", entryerror::none, "/env\\"},
      {{}, std::nullopt, entryerror::missing, ""},
      {{}, "", entryerror::missing, ""},
      {{"/a", "/b"}, "/env", entryerror::toomany, ""},
      {{longdir}, std::nullopt, entryerror::none, longdir + "\\"},
      {{}, longdir + "x", entryerror::toolong, ""},
  };
  for (const auto& c : cases) {
    auto got = nodedirectory(c.args, c.env);
    EXPECT_EQ(got.error, c.error) << c.nodedir;
    if (c.error == entryerror::none) {
      EXPECT_EQ(got.nodedir, c.nodedir);
    }
  }
}

}  // namespace
}  // namespace appform
