#include "platform/waitlog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform {
namespace {

namespace fs = std::filesystem;

std::string readall(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Two processes writing one log at once: every line arrives whole, with its writer's pid and
// node, and nothing is written once the variable is gone.
TEST(WaitLog, LinesFromSeveralProcessesStayWhole) {
  char tmpl[] = "/tmp/platform-waitlog-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  const std::string path = dir + "/waits.log";
  ::setenv("DOORS_WAITLOG", path.c_str(), 1);
  constexpr int perprocess = 300;

  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  setwaitnode(child == 0 ? 7 : 12);
  for (int i = 0; i < perprocess; ++i) notewait("NODE.DAB record 3", i);
  if (child == 0) ::_exit(0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);

  ::unsetenv("DOORS_WAITLOG");
  notewait("VOTING.LCK", 5);

  std::istringstream lines(readall(path));
  std::string line;
  std::map<long, int> count;
  while (std::getline(lines, line)) {
    std::istringstream f(line);
    std::string program, node, what;
    long pid = 0, ms = -1;
    double when = 0;
    f >> when >> program >> pid >> node >> ms >> std::ws;
    EXPECT_NEAR(when, static_cast<double>(::time(nullptr)), 60) << line;
    std::getline(f, what);
    EXPECT_EQ(program, "platform_tests") << line;
    EXPECT_EQ(node, pid == child ? "7" : "12") << line;
    EXPECT_EQ(ms, count[pid]) << line;
    EXPECT_EQ(what, "NODE.DAB record 3") << line;
    ++count[pid];
  }
  EXPECT_EQ(count[child], perprocess);
  EXPECT_EQ(count[::getpid()], perprocess);
  EXPECT_EQ(count.size(), 2u);
  fs::remove_all(dir);
}

// A link, FIFO or directory at the log's name: the wait is noted nowhere, at once, and what a
// link names is never written.
TEST(WaitLog, SomethingElseAtTheNameIsLeftAlone) {
  char tmpl[] = "/tmp/platform-waitlog-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  const std::string target = dir + "/private";
  { std::ofstream(target) << "private\n"; }
  const std::string link = dir + "/link.log", fifo = dir + "/fifo.log", sub = dir + "/dir.log";
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directory(sub);
  for (const std::string& path : {link, fifo, sub}) {
    ::setenv("DOORS_WAITLOG", path.c_str(), 1);
    notewait("VOTING.LCK", 5);  // a FIFO would hold this open for good
  }
  ::unsetenv("DOORS_WAITLOG");
  EXPECT_EQ(readall(target), "private\n");
  EXPECT_TRUE(fs::is_fifo(fifo));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace platform
