/*
 * Feeds made-up command lines to takeoptions and compares the options, operands and first error it
 * returns. The recorded I/O options outlive a call, so the tests reset them to keep one set of
 * arguments from affecting the next.
 */
#include "platform/programoptions.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/iooptions.h"

namespace platform {
namespace {

TEST(ProgramOptions, OptionsAreTakenAndTheRestKeptInOrder) {
  struct Case {
    std::vector<const char*> args;
    bool help, version;
    std::string error;
    std::vector<std::string_view> operands;
  } const cases[] = {
      {{"/bbs/node1"}, false, false, "", {"/bbs/node1"}},
      {{"--io=pipe", "/bbs/node1", "--charset=utf-8"}, false, false, "", {"/bbs/node1"}},
      {{"-h"}, true, false, "", {}},
      {{"--version", "x"}, false, true, "", {"x"}},
      {{"--frob", "--io=carrier", "a"}, false, false, "unknown option '--frob'", {"a"}},
      {{"--", "-odd-dir", "--help"}, false, false, "", {"-odd-dir", "--help"}},
      {{"-", ""}, false, false, "", {"-", ""}},
  };
  for (const Case& c : cases) {
    resetiooptionsfortest();
    // Built as main receives it: the program's name first, which takeoptions skips, and a null
    // pointer last, which the count passed below leaves out. The casts only fit the parameter's
    // type; the strings are not written to.
    std::vector<char*> argv{const_cast<char*>("door")};
    for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
    argv.push_back(nullptr);
    takenoptions got = takeoptions(static_cast<int>(argv.size()) - 1, argv.data());
    // Names the case by its first argument when a check fails.
    SCOPED_TRACE(c.args.empty() ? "" : c.args.front());
    EXPECT_EQ(got.help, c.help);
    EXPECT_EQ(got.version, c.version);
    EXPECT_EQ(got.error, c.error);
    EXPECT_EQ(got.operands, c.operands);
  }
  resetiooptionsfortest();
}

TEST(ProgramOptions, DropfileTakesAPath) {
  struct Case {
    std::vector<const char*> args;
    std::string dropfile, error;
  } const cases[] = {
      {{"--dropfile=/bbs/node1/DOOR32.SYS", "/bbs/node1"}, "/bbs/node1/DOOR32.SYS", ""},
      {{"--dropfile="}, "", "--dropfile needs a path"},
      {{}, "", ""},
  };
  // The first case stores a path and the next expects none, so the order also shows that
  // dropfileoption follows the latest call and does not keep an earlier path.
  for (const Case& c : cases) {
    std::vector<char*> argv{const_cast<char*>("door")};
    for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
    argv.push_back(nullptr);
    takenoptions got = takeoptions(static_cast<int>(argv.size()) - 1, argv.data());
    EXPECT_EQ(got.dropfile, c.dropfile);
    EXPECT_EQ(dropfileoption(), c.dropfile);
    EXPECT_EQ(got.error, c.error);
  }
  resetiooptionsfortest();
}

}  // namespace
}  // namespace platform
