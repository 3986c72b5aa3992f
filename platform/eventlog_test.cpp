#include "platform/eventlog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <regex>
#include <sstream>

#include "platform/scratchdir_testsupport.h"

namespace platform {
namespace {

using EventLogTest = testing::ScratchDirTest;

TEST(EventLogFormat, ValuesAreQuotedOnlyWhenTheyMustBe) {
  struct {
    std::string value, shown;
  } cases[] = {
      {"CONFIG.DAT", "CONFIG.DAT"},
      {"12", "12"},
      {"", "\"\""},
      {"App One", "\"App One\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"a\\b", "\"a\\\\b\""},
      {"k=v", "\"k=v\""},
      {"line\r\nbreak", "\"line\\x0D\\x0Abreak\""},      // a caller's text never ends a line
      {"\x1B[2J", "\"\\x1B[2J\""},                      // nor reaches the sysop's terminal raw
      {std::string("Caf\x82", 4), "\"Caf\\x82\""},        // code page 437 stays a byte
  };
  for (const auto& c : cases) EXPECT_EQ(logvalue(c.value), c.shown) << c.value;
}

TEST(EventLogFormat, TimeIsLocalWithItsOffset) {
  const char* old = std::getenv("TZ");
  std::string saved = old != nullptr ? old : "";
  struct {
    const char* tz;
    const char* shown;
  } cases[] = {
      {"UTC0", "2027-01-01T17:22:21+00:00"},
      {"<+0530>-5:30", "2027-01-01T22:52:21+05:30"},
      {"EST5EDT", "2027-01-01T12:22:21-05:00"},
  };
  for (const auto& c : cases) {
    ::setenv("TZ", c.tz, 1);
    ::tzset();
    EXPECT_EQ(localisotime(1798824141), c.shown) << c.tz;
  }
  if (old != nullptr) ::setenv("TZ", saved.c_str(), 1); else ::unsetenv("TZ");
  ::tzset();
}

TEST_F(EventLogTest, LinesCarryTheCallerAndEveryFieldInOrder) {
  openeventlog("tallix", at("DOORS.LOG"));
  setlogcaller(3, 12, "Jane Doe");
  logstart();
  logstart();  // once per run
  logevent("vote", {{"application", "App One"}, {"choice", "yes"}});
  logerror("Can't open \"CONFIG.DAT\" file!", FileResult{ENOENT, FileOp::Open, "CONFIG.DAT"});
  logend(0);
  logend(2);  // once per run
  std::istringstream lines(read("DOORS.LOG"));
  std::string line;
  std::vector<std::string> bodies;
  const std::regex time(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d )");
  while (std::getline(lines, line)) {
    EXPECT_TRUE(std::regex_search(line, time)) << line;
    bodies.push_back(line.substr(26));
  }
  const std::string who = "tallix node=3 user=12 name=\"Jane Doe\" ";
  ASSERT_EQ(bodies.size(), 4u);
  EXPECT_EQ(bodies[0], who + "start");
  EXPECT_EQ(bodies[1], who + "vote application=\"App One\" choice=yes");
  EXPECT_EQ(bodies[2], who + "error text=\"Can't open \\\"CONFIG.DAT\\\" file!\" op=open file=CONFIG.DAT "
                             "errno=2 why=\"No such file or directory\"");
  EXPECT_TRUE(bodies[3].starts_with(who + "end code=0 seconds=")) << bodies[3];
  openeventlog("tallix", at("none/DOORS.LOG"));  // lines of later tests go nowhere
}

// A setting is logged when it differs from its last line in the log, whoever wrote that.
TEST_F(EventLogTest, AChangeIsLoggedOnlyWhenTheLastLineOfItDiffers) {
  openeventlog("tallix", at("DOORS.LOG"));
  for (int yes : {3, 3, 5, 5, 3}) {
    logchange("thresholds", {{"yesneeded", yes}, {"noneeded", 2}});
    logevent("vote", {{"application", "A"}});
  }
  std::istringstream lines(read("DOORS.LOG"));
  std::string line;
  std::vector<std::string> changes;
  while (std::getline(lines, line))
    if (line.find(" thresholds ") != std::string::npos) changes.push_back(line.substr(line.find("thresholds")));
  EXPECT_EQ(changes, (std::vector<std::string>{"thresholds yesneeded=3 noneeded=2", "thresholds yesneeded=5 noneeded=2",
                                               "thresholds yesneeded=3 noneeded=2"}));
  openeventlog("tallix", at("none/DOORS.LOG"));
}

// A door's start holds the log: nothing is opened or written until the release, then every
// line goes out in order with its own time, and a change looks back past the lines before it.
TEST_F(EventLogTest, AHeldLogWritesNothingUntilItsReleaseThenEveryLineInOrder) {
  write("DOORS.LOG", "2027-01-01T00:00:00+00:00 tallix node=- user=- name=- thresholds yesneeded=3\n");
  holdeventlog();
  openeventlog("tallix", at("DOORS.LOG"));
  setlogcaller(2, 5, "Sam");
  logevent("early");  // held before the start line: goes out before it
  logstart();
  logchange("thresholds", {{"yesneeded", 3}});  // as the log's last line of it: not again
  logchange("thresholds", {{"yesneeded", 4}});
  logchange("thresholds", {{"yesneeded", 4}});  // the held line before it counts
  EXPECT_EQ(read("DOORS.LOG").size(), 77u) << "written before the release";
  releaseeventlog();
  logevent("vote", {{"application", "A"}});  // released: written at once
  std::istringstream lines(read("DOORS.LOG"));
  std::string line;
  std::vector<std::string> bodies;
  while (std::getline(lines, line)) bodies.push_back(line.substr(26));
  const std::string who = "tallix node=2 user=5 name=Sam ";
  EXPECT_EQ(bodies, (std::vector<std::string>{"tallix node=- user=- name=- thresholds yesneeded=3",
                                              who + "early", who + "start", who + "thresholds yesneeded=4",
                                              who + "vote application=A"}));
  openeventlog("tallix", at("none/DOORS.LOG"));
}

TEST_F(EventLogTest, AHeldLogIsWrittenAtTheEnd) {
  holdeventlog();
  openeventlog("formix", at("DOORS.LOG"), at("CONFIG.DAT"));
  logstart();
  logend(1);
  std::string text = read("DOORS.LOG");
  EXPECT_NE(text.find(" start\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" end code=1 seconds="), std::string::npos) << text;
  openeventlog("tallix", at("none/DOORS.LOG"));
}

// What a co-user may leave at the log's name: nothing but a regular file is written, nothing
// blocks, a link's target is never touched, and the door goes on either way.
TEST_F(EventLogTest, OnlyARegularFileAtTheNameIsWritten) {
  write("private", "secret\n", 0600);
  ASSERT_EQ(::symlink(at("private").c_str(), at("LINK.LOG").c_str()), 0);
  ASSERT_EQ(::mkfifo(at("FIFO.LOG").c_str(), 0666), 0);
  ASSERT_EQ(::mkdir(at("DIR.LOG").c_str(), 0777), 0);
  for (const char* name : {"LINK.LOG", "FIFO.LOG", "DIR.LOG"}) {
    openeventlog("dialdex", at(name));
    logevent("board-added", {{"board", "X"}});
  }
  EXPECT_EQ(read("private"), "secret\n");
  openeventlog("tallix", at("none/DOORS.LOG"));
}

TEST_F(EventLogTest, ANewLogTakesTheBoardsMode) {
  write("CONFIG.DAT", "0\n5\n3\n20\n", 0660);
  mode_t old = ::umask(077);
  openeventlog("formix", at("DOORS.LOG"), at("CONFIG.DAT"));
  ::umask(old);
  struct stat st;
  ASSERT_EQ(::stat(at("DOORS.LOG").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0660u);
  openeventlog("tallix", at("none/DOORS.LOG"));
}

// Two nodes appending long lines to one log at once: every line arrives whole.
TEST_F(EventLogTest, LinesOfTwoProcessesNeverMix) {
  constexpr int perprocess = 400;
  const std::string text(3000, 'x');
  openeventlog("tallix", at("DOORS.LOG"));
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  setlogcaller(child == 0 ? 1 : 2, 0, "");
  for (int i = 0; i < perprocess; ++i) logevent("vote", {{"n", i}, {"text", text}});
  if (child == 0) ::_exit(0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  std::istringstream lines(read("DOORS.LOG"));
  std::string line;
  std::map<std::string, int> next;
  const std::regex whole("^\\S+ tallix node=([12]) user=- name=- vote n=(\\d+) text=x{3000}$");
  while (std::getline(lines, line)) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, whole)) << line.substr(0, 80);
    EXPECT_EQ(std::stoi(m[2]), next[m[1]]++);
  }
  EXPECT_EQ(next["1"], perprocess);
  EXPECT_EQ(next["2"], perprocess);
  openeventlog("tallix", at("none/DOORS.LOG"));
}

}  // namespace
}  // namespace platform
