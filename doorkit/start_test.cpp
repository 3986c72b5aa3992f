#include "doorkit/start.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "doorkit/dropfiles.h"
#include "doorkit/kittestsupport.h"

namespace doorkit {
namespace {

namespace fs = std::filesystem;
using testing::KitFixture;

// A node directory with its drop file, and the host's control and data directories.
class StartTest : public ::testing::Test, public KitFixture {
 protected:
  StartTest() {
    char tmpl[] = "/tmp/kitstartXXXXXX";
    root = mkdtemp(tmpl);
    fs::create_directories(root + "/node1");
    fs::create_directories(root + "/ctl");
    fs::create_directories(root + "/data/user");
    puttext(kitstate.nodepath, root + "/node1/");
    kitstate.termflags = 0;
    kitstate.shownattr = 0;
  }
  ~StartTest() override { fs::remove_all(root); }

  void write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }

  // XTRN.DAT from lines, with the host's CR LF line ends.
  void writextrn(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines) text += l + "\r\n";
    write(root + "/node1/XTRN.DAT", text);
  }

  std::vector<std::string> fulldrop() {
    return {"John Q Caller  \t comment", "The Board", "Op Name", "Chat Name",
            root + "/ctl/", root + "/data/", "4", "2", "3600", "Yes", "24", "-123456", "  +60xyz",
            "ignored", "ABCDEFGHIJ", "Zed", "70000", "line eighteen!!", "1", "20", "1fA0\t9",
            "22", "yes", "No", "info one   ", "info two", "info three", "info four", "info five",
            "info six\x01", "123456789", "2", "PROG ONE  ", "Prog Two\tx", "T1", "T2", "T3", "T4",
            "ff", "Tail five   ", "Tail six", "seven7777777", "T8", "T9", "not read"};
  }

  void writehostfiles(int namewidth) {
    write(root + "/ctl/NODE.DAB", std::string(15 * 4, '\0'));
    std::string name = "SYSOP";
    name.resize(namewidth, '\x03');
    write(root + "/data/user/NAME.DAT", name + "\r\n" + name + "\r\n");
  }

  std::string root;
};
using StartDeathTest = StartTest;

TEST_F(StartTest, DropFileFields) {
  writextrn(fulldrop());
  ASSERT_EQ(readxtrn(root + "/node1/XTRN.DAT").result, DropResult::Ok);
  const KitState& k = kitstate;
  EXPECT_EQ(textof(k.callername), "John Q Caller");
  EXPECT_EQ(textof(k.boardname), "The Board");
  EXPECT_EQ(textof(k.opname), "Op Name");
  EXPECT_EQ(textof(k.chatname), "Chat Name");
  EXPECT_EQ(textof(k.ctlpath), root + "/ctl/");
  EXPECT_EQ(textof(k.datapath), root + "/data/");
  EXPECT_EQ(k.nodecount, 4);
  EXPECT_EQ(k.nodeno, 2);
  EXPECT_EQ(k.secsleft, 3600);
  EXPECT_EQ(k.termflags, 3);
  EXPECT_EQ(k.pagelines, 24);
  EXPECT_EQ(k.line12num, -123456);
  EXPECT_EQ(k.seclevel, 60);
  EXPECT_EQ(textof(k.line15text), "ABCDEFGH");
  EXPECT_EQ(k.line16char, 'Z');
  EXPECT_EQ(k.callerno, 70000 & 0xFFFF);
  EXPECT_EQ(textof(k.line18text), "line eightee");
  EXPECT_EQ(k.statuswatch, 1);
  EXPECT_EQ(k.line20num, 20);
  EXPECT_EQ(k.line21hex, 0x1FA0);
  EXPECT_EQ(k.line22num, 22);
  EXPECT_EQ(k.yesflags, 1);  // lower-case y on line 23 counts; No on line 24 does not
  EXPECT_EQ(textof(k.infotext[0]), "info one");
  EXPECT_EQ(textof(k.infotext[5]), "info six");
  EXPECT_EQ(k.statusaddr, 123456789u);
  ASSERT_EQ(k.progcount, 2);
  EXPECT_EQ(k.prognames, (std::vector<std::string>{"PROG ONE", "Prog Two"}));
  EXPECT_EQ(textof(k.tailtext[0]), "T1\n");  // not cleaned: the line feed stays
  EXPECT_EQ(textof(k.tailtext[3]), "T4\n");
  EXPECT_EQ(k.tailhex, 0xFFu);
  EXPECT_EQ(textof(k.tailtext[4]), "Tail five");
  EXPECT_EQ(textof(k.tailtext[5]), "Tail six");
  EXPECT_EQ(textof(k.tailtext[6]), "seven77777");
  EXPECT_EQ(textof(k.tailtext[7]), "T8\n");
  EXPECT_EQ(textof(k.tailtext[8]), "T9\n");
}

TEST_F(StartTest, DropFileEdgeCases) {
  // A directory line starting with a full stop is taken relative to the node directory.
  std::vector<std::string> lines = fulldrop();
  lines[4] = ".\\CTRL\\";
  lines[5] = "C:\\BBS\\DATA\\";
  writextrn(lines);
  readxtrn(root + "/node1/XTRN.DAT");
  EXPECT_EQ(textof(kitstate.ctlpath), root + "/node1/.\\CTRL\\");
  EXPECT_EQ(textof(kitstate.datapath), "C:\\BBS\\DATA\\");
  const std::string longnode = "/srv/" + std::string(200, 'n') + "/node1/";
  puttext(kitstate.nodepath, longnode);
  readxtrn(root + "/node1/XTRN.DAT");
  EXPECT_EQ(textof(kitstate.ctlpath), longnode + ".\\CTRL\\") << "a long node directory is kept whole";
  puttext(kitstate.nodepath, root + "/node1/");

  // A 100-character first line: the name takes 25, the rest becomes line 2, all shift by one.
  lines = fulldrop();
  lines[0] = std::string(80, 'A') + std::string(20, 'B');
  writextrn(lines);
  readxtrn(root + "/node1/XTRN.DAT");
  EXPECT_EQ(textof(kitstate.callername), std::string(25, 'A'));
  EXPECT_EQ(textof(kitstate.boardname), std::string(20, 'B'));
  EXPECT_EQ(textof(kitstate.opname), "The Board");
  EXPECT_EQ(kitstate.nodecount, 0);  // line 7 now holds the data directory
  EXPECT_EQ(kitstate.nodeno, 4);

  // A file that ends after line 31.
  lines = fulldrop();
  lines.resize(31);
  lines[30] = "4660";
  writextrn(lines);
  readxtrn(root + "/node1/XTRN.DAT");
  EXPECT_EQ(kitstate.statusaddr, 4660u);
  EXPECT_EQ(kitstate.progcount, 0);
  EXPECT_TRUE(kitstate.prognames.empty());
  for (int t = 0; t < 4; ++t) EXPECT_EQ(textof(kitstate.tailtext[t]), "4660\n") << t;
  EXPECT_EQ(kitstate.tailhex, 0x4660u);
  for (int t = 4; t < 9; ++t) EXPECT_EQ(textof(kitstate.tailtext[t]), "") << t;

  // Terminal letters: upper-case Y or M only.
  struct Term { const char* line; uint8_t flags; } terms[] = {
      {"Yes", 3}, {"M", 1}, {"Mono", 1}, {"yes", 0}, {"N", 0}, {"", 0}, {" Y", 0}};
  for (const Term& t : terms) {
    lines = fulldrop();
    lines[9] = t.line;
    writextrn(lines);
    readxtrn(root + "/node1/XTRN.DAT");
    EXPECT_EQ(kitstate.termflags, t.flags) << t.line;
  }

  // Ctrl-Z ends a text file; bare CRs stay.
  write(root + "/node1/XTRN.DAT", "Name\rX\r\nBoard\x1a" "After\r\n");
  readxtrn(root + "/node1/XTRN.DAT");
  EXPECT_EQ(textof(kitstate.callername), "Name\rX");  // cleaning only strips the end
  EXPECT_EQ(textof(kitstate.boardname), "Board");
  EXPECT_EQ(textof(kitstate.opname), "Board");  // the end of the file repeats the last line

  EXPECT_EQ(readxtrn(root + "/node1/NOFILE.DAT").result, DropResult::CantOpen);
}

TEST_F(StartTest, KitStartOnAnAnsiTerminal) {
  writextrn(fulldrop());
  writehostfiles(25);
  write(root + "/node1/intrqtrx.dat", "305419896\r\n");
  clock.now_ms = 7000;
  kitstart();
  EXPECT_EQ(out(), "\x1b[0m");
  EXPECT_EQ(kitstate.shownattr, 7);
  EXPECT_EQ(kitstate.statusaddr, 305419896u);
  EXPECT_FALSE(fs::exists(root + "/node1/intrqtrx.dat")) << "the override serves one run";
  EXPECT_EQ(kitstate.doorstart, clock.wallseconds());
  EXPECT_TRUE(kitstate.nodehandle.isopen());
  EXPECT_EQ(kitstate.namewidth, 25);
  EXPECT_EQ(kitstate.hotcolour, 15);
  EXPECT_EQ(kitstate.menucolour, 2);
  EXPECT_EQ(kitstate.idlewarn, 60);
  EXPECT_EQ(kitstate.idlelimit, 120);
  EXPECT_EQ(kitstate.dvversion, 0);
  EXPECT_EQ(textof(kitstate.carrytext), "");
}

TEST_F(StartTest, KitStartWithoutAnsi) {
  std::vector<std::string> lines = fulldrop();
  lines[9] = "N";
  writextrn(lines);
  writehostfiles(30);
  kitstart();
  EXPECT_EQ(out(), "");
  EXPECT_EQ(kitstate.shownattr, 0);
  EXPECT_EQ(kitstate.namewidth, 30);
  EXPECT_EQ(kitstate.statusaddr, 123456789u);
}

TEST_F(StartDeathTest, StartFailures) {
  const std::string xtrn = root + "/node1/XTRN.DAT";
  EXPECT_EXIT({ showonexit(); kitstart(); }, ::testing::ExitedWithCode(1),
              "OUT\\[Can't open " + xtrn + "\n\\]");

  writextrn(fulldrop());
  EXPECT_EXIT({ showonexit(); kitstart(); }, ::testing::ExitedWithCode(1),
              "OUT\\[\x1b\\[0m\r\n\aError opening " + root + "/ctl/NODE.DAB\r\n\\]");

  write(root + "/ctl/NODE.DAB", std::string(60, '\0'));
  EXPECT_EXIT({ showonexit(); kitstart(); }, ::testing::ExitedWithCode(1),
              "OUT\\[\x1b\\[0m\r\n\aError opening " + root + "/data/USER/NAME.DAT\r\n\\]");
  // An override file that is there but cannot be read: a write-only kernel file stands in,
  // since root may open any ordinary file.
  writehostfiles(25);
  std::string writeonly;
  for (const char* candidate : {"/sys/bus/platform/uevent", "/sys/bus/pci/uevent", "/sys/bus/cpu/uevent"}) {
    if (fs::exists(candidate) && !std::ifstream(candidate)) {
      writeonly = candidate;
      break;
    }
  }
  ASSERT_FALSE(writeonly.empty()) << "no unreadable file to stand in for INTRQTRX.DAT";
  fs::create_symlink(writeonly, root + "/node1/INTRQTRX.DAT");
  EXPECT_EXIT({ showonexit(); kitstart(); }, ::testing::ExitedWithCode(1),
              "OUT\\[Can't open " + root + "/node1/INTRQTRX.DAT\n\\]");

  // A read that fails is told as such, not taken for the end of the file (reading this
  // process's memory at offset 0 fails with EIO); the override file stays for the sysop.
  const std::string override = root + "/node1/INTRQTRX.DAT";
  fs::remove(override);
  fs::create_symlink("/proc/self/mem", override);
  EXPECT_EXIT({ showonexit(); kitstart(); }, ::testing::ExitedWithCode(1),
              "OUT\\[Can't read " + override + "\n\\]");
  EXPECT_TRUE(fs::is_symlink(override));
  fs::remove(override);
  fs::remove(xtrn);
  fs::create_symlink("/proc/self/mem", xtrn);
  EXPECT_EXIT({ showonexit(); kitstart(); }, ::testing::ExitedWithCode(1),
              "OUT\\[Can't read " + xtrn + "\n\\]");
  fs::remove(xtrn);
}

// Another node: a separate process that opens the file with a sharing mode and holds it
// until told to let go.
class Holder {
 public:
  Holder(const std::string& path, unsigned mode, platform::Share share) {
    if (::pipe(ready_) != 0 || ::pipe(release_) != 0 || ::pipe(ack_) != 0) std::abort();
    pid_ = ::fork();
    if (pid_ == 0) {
      platform::OpenResult opened = platform::openfile(kitfiles(), path, mode, share);
      char c = opened.file.isopen() ? 'y' : 'n';
      if (::write(ready_[1], &c, 1) != 1 || ::read(release_[0], &c, 1) != 1) ::_exit(2);
      opened.file.close();
      if (::write(ack_[1], "a", 1) != 1) ::_exit(2);
      ::_exit(0);
    }
    char c = 'n';
    if (::read(ready_[0], &c, 1) != 1) c = 'n';
    holding = c == 'y';
  }
  ~Holder() {
    letgo();
    int status = 0;
    ::waitpid(pid_, &status, 0);
    for (int* p : {ready_, release_, ack_}) {
      ::close(p[0]);
      ::close(p[1]);
    }
  }
  void letgo() {
    if (!holding) return;
    holding = false;
    char c = 'r';
    if (::write(release_[1], &c, 1) != 1 || ::read(ack_[0], &c, 1) != 1) std::abort();
  }
  bool holding = false;

 private:
  pid_t pid_ = -1;
  int ready_[2], release_[2], ack_[2];
};

// Lets the holder go during the n-th wait between retries.
class ReleasingClock : public platform::FakeClock {
 public:
  void sleepms(int64_t ms) override {
    now_ms += ms;
    if (++sleeps == releaseon && holder) holder->letgo();
  }
  Holder* holder = nullptr;
  int sleeps = 0;
  int releaseon = 0;
};

TEST_F(StartTest, NopenAgainstAnotherProcess) {
  const std::string path = root + "/data/SHARED.MSG";
  write(path, "text");
  ReleasingClock waits;
  kitstate.clock = &waits;
  testing::WaitLogged logged(root + "/waits.log");

  {  // held for writing and never let go: 51 refusals, 40 waits of 50 ms
    Holder other(path, platform::ReadWrite, platform::Share::DenyAll);
    ASSERT_TRUE(other.holding);
    platform::File f = nopen(path, platform::ReadOnly);
    EXPECT_FALSE(f.isopen());
    EXPECT_EQ(out(), "\a\r\nNOPEN: ACCESS DENIED\r\n\a");
    EXPECT_EQ(waits.sleeps, 40);
    EXPECT_GE(waits.now_ms, 40 * 50);
  }
  {  // let go after the 30th refusal: the open succeeds and the collision shows the count
    Holder other(path, platform::ReadWrite, platform::Share::DenyAll);
    waits.sleeps = 0;
    waits.releaseon = 20;  // the 20th wait follows the 30th refusal
    waits.holder = &other;
    platform::File f = nopen(path, platform::ReadWrite);
    EXPECT_TRUE(f.isopen());
    EXPECT_EQ(out(), "\r\nNOPEN COLLISION - File: " + path + " Count: 30\r\n");
    waits.holder = nullptr;
  }
  {  // a reader lets other readers in and keeps writers out
    Holder reader(path, platform::ReadOnly, platform::Share::DenyWrite);
    ASSERT_TRUE(reader.holding);
    waits.sleeps = 0;
    waits.releaseon = 0;
    EXPECT_TRUE(nopen(path, platform::ReadOnly).isopen());
    EXPECT_EQ(waits.sleeps, 0);
    EXPECT_EQ(out(), "");
    EXPECT_FALSE(nopen(path, platform::WriteOnly | platform::Append).isopen());
    EXPECT_EQ(out(), "\a\r\nNOPEN: ACCESS DENIED\r\n\a");
  }
  {  // a refusal count under 26 opens without a word
    Holder other(path, platform::ReadWrite, platform::Share::DenyAll);
    waits.sleeps = 0;
    waits.releaseon = 15;
    waits.holder = &other;
    EXPECT_TRUE(nopen(path, platform::ReadOnly).isopen());
    EXPECT_EQ(out(), "");
    waits.holder = nullptr;
  }
  // A file that is not there is no refusal.
  EXPECT_FALSE(nopen(root + "/data/NONE.MSG", platform::ReadOnly).isopen());
  EXPECT_EQ(out(), "");
  platform::File created = nopen(root + "/data/NEW.MSG", platform::WriteOnly | platform::Create | platform::Append);
  EXPECT_TRUE(created.isopen());
  // Every open that waited for the other process is logged with its wait (the 50 ms waits last
  // a 55 ms tick each) and outcome.
  EXPECT_EQ(logged.lines(), (std::vector<std::string>{
                                "2200 SHARED.MSG gave up", "1100 SHARED.MSG",
                                "2200 SHARED.MSG gave up", "825 SHARED.MSG"}));
}

TEST(TextServices, CleanLine) {
  struct Case { const char* in; const char* out; } cases[] = {
      {"name  \t comment", "name"}, {"abc\r\n", "abc"}, {"a b \x01\x1f ", "a b"},
      {"caf\xe9\xff", "caf"}, {"\t", ""}, {"", ""}, {"  x", "  x"}, {"x\xe9y", "x\xe9y"},
  };
  for (const Case& c : cases) {
    std::string text = c.in;
    int n = cleanline(text.data());
    EXPECT_EQ(std::string(text.c_str()), c.out) << ::testing::PrintToString(std::string(c.in));
    EXPECT_EQ(n, static_cast<int>(std::strlen(c.out)));
  }
}

TEST(TextServices, HexValueAndCommas) {
  EXPECT_EQ(hexvalue("ff"), 255u);
  EXPECT_EQ(hexvalue("FF"), 255u);
  EXPECT_EQ(hexvalue("1f"), 31u);
  EXPECT_EQ(hexvalue("12 34"), 18u);
  EXPECT_EQ(hexvalue(""), 0u);
  EXPECT_EQ(hexvalue("g"), 16u);  // no digit check: the rule gives g the value 16
  EXPECT_EQ(hexvalue("123456789"), 0x23456789u);  // wraps to 32 bits

  std::array<char, 14> buf;
  struct Case { uint32_t value; const char* text; } cases[] = {
      {0, "0"}, {999, "999"}, {1000, "1,000"}, {1234567, "1,234,567"},
      {100000, "100,000"}, {4294967295u, "4,294,967,295"},
  };
  for (const Case& c : cases) EXPECT_STREQ(commanum(c.value, buf), c.text);
}

TEST_F(StartTest, FileFoundAndBytes) {
  write(root + "/data/Seven.txt", "1234567");
  EXPECT_TRUE(filefound(root + "/DATA/SEVEN.TXT"));
  EXPECT_EQ(filebytes(root + "\\data\\seven.txt"), 7);
  EXPECT_FALSE(filefound(root + "/data"));
  EXPECT_EQ(filebytes(root + "/data"), -1);
  EXPECT_FALSE(filefound(root + "/data/none"));
  EXPECT_EQ(filebytes(root + "/data/none"), -1);
}

}  // namespace
}  // namespace doorkit
