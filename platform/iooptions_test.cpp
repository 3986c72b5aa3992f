/*
 * Checks which source wins for the I/O mode and character set, and how unknown values are
 * reported. The settings live in process-wide state, so each case sets the environment and resets
 * that state before it parses or applies anything.
 */
#include "platform/iooptions.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace platform {
namespace {

// A null argument unsets the variable, so values inherited from the test's surroundings cannot
// leak in. The reset on both ends makes the next apply read the environment afresh.
struct EnvGuard {
  EnvGuard(const char* io, const char* set) {
    if (io) ::setenv("DOOR_IO", io, 1); else ::unsetenv("DOOR_IO");
    if (set) ::setenv("DOOR_CHARSET", set, 1); else ::unsetenv("DOOR_CHARSET");
    resetiooptionsfortest();
  }
  ~EnvGuard() {
    ::unsetenv("DOOR_IO");
    ::unsetenv("DOOR_CHARSET");
    resetiooptionsfortest();
  }
};

TEST(IoOptions, OptionWinsOverEnvironmentWhichWinsOverDefault) {
  struct Case {
    const char* envio;
    const char* envset;
    const char* arg;
    IoMode mode;
    // In the last row the option hides "bogus", while "latin1" is read, rejected and replaced by
    // cp437.
    Charset set;
  } cases[] = {
      {nullptr, nullptr, "--io=pipe", IoMode::pipe, Charset::cp437},
      {"raw", "utf-8", nullptr, IoMode::raw, Charset::utf8},
      {"raw", "utf-8", "--io=telnet", IoMode::telnet, Charset::utf8},
      {"telnet", "utf-8", "--charset=cp437", IoMode::telnet, Charset::cp437},
      {"bogus", "latin1", "--io=terminal", IoMode::terminal, Charset::cp437},
  };
  for (const Case& c : cases) {
    EnvGuard env(c.envio, c.envset);
    std::string error;
    if (c.arg) {
      EXPECT_TRUE(takeiooption(c.arg, error)) << c.arg;
    }
    EXPECT_EQ(error, "");
    applyiooptions();
    EXPECT_EQ(iomode(), c.mode) << (c.arg ? c.arg : c.envio);
    EXPECT_EQ(charset(), c.set) << (c.arg ? c.arg : c.envset);
  }
}

TEST(IoOptions, AutoNeverStaysAutoAndBadValuesAreErrors) {
  EnvGuard env("auto", nullptr);
  applyiooptions();
  // The result depends on what standard input is during the run, so only automatic is ruled out.
  EXPECT_NE(iomode(), IoMode::automatic);

  std::string error;
  EXPECT_TRUE(takeiooption("--io=sockets", error));
  EXPECT_NE(error.find("sockets"), std::string::npos);
  error.clear();
  // An empty value still counts as the option being taken, but as an unknown name.
  EXPECT_TRUE(takeiooption("--charset=", error));
  EXPECT_FALSE(error.empty());
  error.clear();
  EXPECT_FALSE(takeiooption("/bbs/node1", error));
  EXPECT_FALSE(takeiooption("--iox=pipe", error));
  EXPECT_EQ(error, "");
}

}  // namespace
}  // namespace platform
