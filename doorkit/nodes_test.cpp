/*
 * Checks the node status lines, the list of active nodes, and how node records are read, changed
 * and written in NODE.DAB. The fixture fills the shared kitstate and a host directory with users
 * and nodes; the text tests compare what kit.out() hands over, after a first call that throws away
 * earlier output. The record tests open NODE.DAB a second time to hold or probe a record's region,
 * so loadnode and storenode meet a lock held elsewhere while a fake clock takes the place of real
 * waiting. Tests that point kitstate at a local clock or file system point it back before that
 * object goes away.
 */
#include "doorkit/nodes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doorkit/hostfiles_testsupport.h"
#include "doorkit/kitstate.h"
#include "doorkit/kittestsupport.h"

namespace doorkit {
namespace {

using testing::HostDir;
using testing::inuse;
using testing::KitFixture;
using testing::WaitLogged;

class NodesTest : public ::testing::Test {
 protected:
  // User numbers count from 1 in the order of host.names, so user 2 is Ann Able and user 3 is Bob
  // Baker. This door is node 1, at an ordinary user's level of 20. The empty second program name
  // is there for the fallback text in EveryActivity.
  NodesTest() {
    kitstate.termflags = 0;  // plain text: the status lines without colour sequences
    kitstate.pagelines = 0;  // no page pause between the many lines
    host.names({"Sysop Sam", "Ann Able", "Bob Baker"});
    host.nodes({noderec{}, noderec{}, noderec{}, noderec{}});
    kitstate.nodeno = 1;
    kitstate.seclevel = 20;
    puttext(kitstate.opname, "Sysop Sam");
    puttext(kitstate.chatname, "Chat Buddy");
    kitstate.prognames = {"TALLIX", "", "DIALDEX"};
    kitstate.progcount = 3;
  }

  // The record is passed straight to shownode, so NODE.DAB plays no part in the text; the 3 is
  // only the number to print. The level stays in kitstate after the call.
  std::string line(noderec r, int level = 20) {
    kitstate.seclevel = static_cast<int8_t>(level);
    kit.out();
    shownode(3, r);
    return kit.out();
  }

  KitFixture kit;
  HostDir host;
};

// User 2 makes the name come out as Ann Able wherever the state shows one. A rate of 0 stands for
// a local caller, who gets "locally" instead of a bps figure.
noderec withstate(uint8_t state, uint16_t detail = 0, uint16_t rate = 2400) {
  noderec r;
  r.state = state;
  r.detail = detail;
  r.rate = rate;
  r.nodeuser = 2;
  return r;
}

// State 4 is an active node that hides: level 20 reads "Waiting for call", level 90 sees the user
// and a [Q]. States without a text, such as 10 and 200, still print the node number and end the
// line.
TEST_F(NodesTest, EveryState) {
  struct Case {
    noderec rec;
    int level;
    const char* text;
  } cases[] = {
      {withstate(0), 20, "Waiting for call"},
      {withstate(1), 20, "At logon prompt"},
      {withstate(2, 0, 0), 20, "New user applying for access Locally"},
      {withstate(2), 20, "New user applying for access at 2400bps"},
      {withstate(3), 20, "Ann Able at main menu at 2400bps"},
      {withstate(3, 0, 0), 20, "Ann Able at main menu locally"},
      {withstate(4), 20, "Waiting for call"},
      {withstate(4), 90, "Ann Able at main menu at 2400bps [Q]"},
      {withstate(5), 20, "Offline"},
      {withstate(6), 20, "Networking"},
      {withstate(7), 20, "Waiting for all nodes to become inactive"},
      {withstate(8), 20, "Running external event"},
      {withstate(9, 2), 20, "Waiting for node 2 to finish external event"},
      {withstate(10), 20, ""},
      {withstate(200), 90, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(line(c.rec, c.level), std::string("Node  3: ") + c.text + "\n") << c.text;
  }
}

// The meaning of detail depends on the activity. For 8 it is a program number from 1, for 11 the
// minute of the day (810 = 13 * 60 + 30, so 01:30 pm), for 17 a channel in the low byte with a "*"
// when one of bits 8 to 12 is set (0x0105 gives 5*). Activities without a text, 25 and 30, show
// their number.
TEST_F(NodesTest, EveryActivity) {
  struct Case {
    uint8_t activity;
    uint16_t detail;
    const char* text;
  } cases[] = {
      {0, 0, "at main menu"},
      {1, 0, "reading messages"},
      {2, 0, "reading mail"},
      {3, 0, "sending mail"},
      {4, 0, "reading text files"},
      {5, 0, "reading sent mail"},
      {6, 0, "posting message"},
      {7, 0, "posting auto-message"},
      {8, 0, "at external program menu"},
      {8, 1, "running TALLIX"},
      {8, 2, "running external program"},  // empty name
      {8, 3, "running DIALDEX"},
      {8, 4, "running external program"},  // beyond progcount
      {9, 0, "changing defaults"},
      {10, 0, "at transfer menu"},
      {11, 750, "downloading at 2400bps ETA 12:30 pm"},
      {11, 0, "downloading at 2400bps ETA 12:00 am"},
      {11, 810, "downloading at 2400bps ETA 01:30 pm"},
      {11, 59, "downloading at 2400bps ETA 12:59 am"},
      {11, 1439, "downloading at 2400bps ETA 11:59 pm"},
      {12, 0, "uploading"},
      {13, 0, "transferring bidirectional"},
      {14, 0, "listing files"},
      {15, 0, "logging on"},
      {16, 0, "in local chat with Sysop Sam"},
      {17, 0, "in multinode global chat channel"},
      {17, 3, "in multinode chat channel 3"},
      {17, 0x0105, "in multinode chat channel 5*"},
      {17, 0x2007, "in multinode chat channel 7"},  // bit 13 is not one of 8 to 12
      {18, 0, "chatting with Chat Buddy"},
      {19, 0, "in chat section"},
      {20, 0, "performing sysop activities"},
      {21, 0, "transferring QWK packet"},
      {22, 4, "in private chat with node 4"},
      {23, 2, "paging node 2 for private chat"},
      {24, 3, "retrieving from device #3"},
      {25, 0, "25"},
      {30, 0, "30"},
  };
  for (const Case& c : cases) {
    noderec r = inuse(3, c.activity);
    r.detail = c.detail;
    std::string want = std::string("Node  3: Bob Baker ") + c.text;
    // A download has the rate inside its own text, ahead of the ETA, so it must not follow a
    // second time.
    if (c.activity != 11) want += " at 2400bps";
    EXPECT_EQ(line(r), want + "\n") << c.text;
  }
}

// Some flags make a list in parentheses that everyone sees, others a bracket list for sysops only.
// The letters follow a fixed order, not the bit order: 0x03C5 has six of the bracket flags, and
// state 4 puts its Q between U and E, giving AIRUQED. Flag 0x0001 also hides the name from
// ordinary users.
TEST_F(NodesTest, FlagListsErrorsAndHiddenUsers) {
  struct Case {
    const char* name;
    noderec rec;
    int level;
    const char* tail;  // after "Node  3: "
  } cases[] = {
      {"parenthesised list in order", inuse(2, 0, 0x0020 | 0x0002 | 0x0008 | 0x0010), 20,
       "Ann Able at main menu at 2400bps (ALMP)"},
      {"node message shows M", inuse(2, 0, 0x0800), 20, "Ann Able at main menu at 2400bps (M)"},
      {"one M for both messages", inuse(2, 0, 0x0808), 20, "Ann Able at main menu at 2400bps (M)"},
      {"bracket list hidden from users", inuse(2, 0, 0x03C4), 20, "Ann Able at main menu at 2400bps"},
      {"bracket list in order for sysops", inuse(2, 0, 0x03C5, 4), 90,
       "Ann Able at main menu at 2400bps [AIRUQED]"},
      {"unshown bits", inuse(2, 0, 0xF400), 90, "Ann Able at main menu at 2400bps"},
      {"anonymous to a user", inuse(2, 0, 0x0001), 20, "UNKNOWN USER at main menu at 2400bps"},
      {"anonymous to a sysop", inuse(2, 0, 0x0001), 90, "Ann Able at main menu at 2400bps [A]"},
      {"hidden node with flags to a user", inuse(2, 0, 0x0010, 4), 20, "Waiting for call (P)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(line(c.rec, c.level), std::string("Node  3: ") + c.tail + "\n") << c.name;
  }
  // The error count is for sysops only, and a count of 1 takes the singular.
  noderec one = withstate(0);
  one.errcount = 1;
  EXPECT_EQ(line(one, 20), "Node  3: Waiting for call\n");
  EXPECT_EQ(line(one, 90), "Node  3: Waiting for call 1 error\n");
  one.errcount = 2;
  EXPECT_EQ(line(one, 90), "Node  3: Waiting for call 2 errors\n");
}

TEST_F(NodesTest, StatusLineColours) {
  kitstate.termflags = 3;
  // setcolour sends only the difference from shownattr, so the expected bytes depend on this
  // start: from 7 to 15 just the bright sequence is needed.
  kitstate.shownattr = 7;
  // Between 15 and 10 the line passes through plain green: losing bright takes a full reset, then
  // 32 sets green, and 1 brings bright back for the name. Going straight from 15 to 10 would send
  // only the 32.
  noderec r = inuse(2);
  r.errcount = 3;
  // 15 for the number, 10 for the name, 2 for the rest, 140 for the errors.
  EXPECT_EQ(line(r, 90),
            "\x1B[1mNode  3: \x1B[0m\x1B[32m\x1B[1mAnn Able\x1B[0m\x1B[32m at main menu at "
            "2400bps\x1B[5m\x1B[1m\x1B[31m 3 errors\n");
}

// The returned count covers the other nodes, so showing this node with includeself leaves it at 1.
// The hidden node 3 is listed and counted for level 90 only. An unset lastnode takes the first
// other node listed, which is 2 in each case, even when node 3 follows.
TEST_F(NodesTest, ListNodes) {
  host.nodes({inuse(1), inuse(2), inuse(3, 0, 0, 4), noderec{}});
  struct Case {
    int level;
    int includeself;
    int count;
    const char* text;
  } cases[] = {
      {20, 1, 1, "\nNode  1: Sysop Sam at main menu at 2400bps\nNode  2: Ann Able at main menu at 2400bps\n"},
      {20, 0, 1, "\nNode  2: Ann Able at main menu at 2400bps\n"},
      {90, 0, 2,
       "\nNode  2: Ann Able at main menu at 2400bps\nNode  3: Bob Baker at main menu at 2400bps [Q]\n"},
  };
  for (const Case& c : cases) {
    kitstate.seclevel = static_cast<int8_t>(c.level);
    kitstate.lastnode = 0;
    kit.out();
    EXPECT_EQ(listnodes(c.includeself), c.count);
    EXPECT_EQ(kit.out(), c.text);
    EXPECT_EQ(kitstate.lastnode, 2);
  }
  // The default node, once set, stays.
  kitstate.lastnode = 4;
  listnodes(0);
  EXPECT_EQ(kitstate.lastnode, 4);

  // The only other node in use is hidden from level 20, so it counts as absent: the closing line
  // appears and lastnode stays unset.
  host.nodes({inuse(1), noderec{}, inuse(3, 0, 0, 4)});
  kitstate.seclevel = 20;
  kitstate.lastnode = 0;
  kit.out();
  EXPECT_EQ(listnodes(1), 0);
  EXPECT_EQ(kit.out(), "\nNode  1: Sysop Sam at main menu at 2400bps\nNo other active nodes.\r\n");
  EXPECT_EQ(kitstate.lastnode, 0);
}

// A locked loadnode keeps the record's region locked until storenode writes it back, so no other
// node can change the record in between. The fields get distinctive values to show up a lost or
// shifted byte; only usermsg changes, 0x1401 becoming 0x1409.
TEST_F(NodesTest, LockedChangeKeepsEveryOtherField) {
  noderec r = inuse(2, 11, 0x1401);
  r.errcount = 7;
  r.detail = 810;
  r.detail2 = 0xDEADBEEF;
  host.nodes({noderec{}, r});
  noderec got;
  loadnode(2, got, true);
  got.flags |= noderec::usermsg;
  storenode(2, got);
  noderec after = host.node(2);
  EXPECT_EQ(after.flags, 0x1409);
  EXPECT_EQ(after.detail2, 0xDEADBEEFu);
  EXPECT_EQ(after.errcount, 7);
  EXPECT_EQ(after.detail, 810);
  EXPECT_EQ(after.nodeuser, 2);
  EXPECT_EQ(after.rate, 2400);
  EXPECT_EQ(after.activity, 11);
  // The lock is gone: another open of the file can take it.
  auto other = platform::openfile(kitfiles(), host.path("NODE.DAB"), platform::ReadWrite, platform::Share::DenyNone);
  // Records are 15 bytes long and counted from 1, so record 2 starts at byte 15.
  EXPECT_TRUE(other.file.trylockregion(15, 15));
}

// A record that stays locked must end in an error rather than an endless wait, and must leave both
// the caller's copy and the file alone. Time here is the fixture's clock, which moves on with the
// waits.
TEST_F(NodesTest, RecordHeldByAnotherNode) {
  host.nodes({noderec{}, inuse(2)});
  auto other = platform::openfile(kitfiles(), host.path("NODE.DAB"), platform::ReadWrite, platform::Share::DenyNone);
  ASSERT_TRUE(other.file.trylockregion(15, 15));
  int64_t before = kit.clock.now_ms;
  kit.out();
  WaitLogged waits(host.path("waits.log"));

  // Neither a plain read nor a locked one gets through while the other node holds the record;
  // the attempts are spread over more than a second before the error shows.
  noderec r = withstate(9);
  loadnode(2, r, false);
  EXPECT_EQ(kit.out(), "\aError unlocking and reading NODE.DAB\r\n");
  EXPECT_EQ(r.state, 9);  // left as it was
  EXPECT_GT(kit.clock.now_ms - before, 1000);

  loadnode(2, r, true);
  EXPECT_EQ(kit.out(), "\aError unlocking and reading NODE.DAB\r\n");
  // Without the lock the store writes nothing: the other node's record stays as it is.
  r.flags = 0xFFFF;
  storenode(2, r);
  other.file.unlockregion(15, 15);
  EXPECT_EQ(host.node(2).flags, 0);
  EXPECT_EQ(host.node(2).state, 3);

  // A record beyond the end of the file fails without waiting.
  before = kit.clock.now_ms;
  // The file has two records, so record 9 would start at byte 120, past its 30 bytes. Waiting
  // can't help there, hence the unchanged clock.
  loadnode(9, r, false);
  EXPECT_EQ(kit.out(), "\aError unlocking and reading NODE.DAB\r\n");
  EXPECT_EQ(kit.clock.now_ms, before);

  // Each wait for the other node is logged with its length; the short file waited for nobody.
  auto logged = waits.lines();
  // One line each for the plain and the locked load; the refused store adds none.
  ASSERT_EQ(logged.size(), 2u);
  for (const std::string& line : logged) {
    EXPECT_GT(std::stoi(line), 1000) << line;
    EXPECT_NE(line.find(" NODE.DAB record 2 gave up"), std::string::npos) << line;
  }
}

// Another node's update under way for a moment is waited out: no error text.
TEST_F(NodesTest, RecordHeldForAMomentIsWaitedOut) {
  host.nodes({noderec{}, inuse(2, 0, 0x0800)});
  auto other = platform::openfile(kitfiles(), host.path("NODE.DAB"), platform::ReadWrite, platform::Share::DenyNone);
  // Plays the other node without a second thread: the lock is given up from inside loadnode's own
  // waiting, once 500 ms have been slept. The override leaves the clock's time standing still,
  // which is why the log lines below begin with 0.
  struct ReleasingClock : platform::FakeClock {
    void sleepms(int64_t ms) override {
      slept += ms;
      if (slept >= 500 && holder) {
        holder->unlockregion(15, 15);
        holder = nullptr;
      }
    }
    platform::File* holder = nullptr;
    int64_t slept = 0;
  } clock;
  kitstate.clock = &clock;
  WaitLogged waits(host.path("waits.log"));
  for (bool lock : {false, true}) {
    // On the second pass this also shows that the plain read left no lock behind.
    ASSERT_TRUE(other.file.trylockregion(15, 15));
    clock.holder = &other.file;
    clock.slept = 0;
    noderec r;
    loadnode(2, r, lock);
    EXPECT_EQ(kit.out(), "");
    EXPECT_EQ(r.flags, 0x0800);
    EXPECT_GE(clock.slept, 500);
    // Writes the record back unchanged to release the lock that the locked load took.
    if (lock) storenode(2, r);
  }
  kitstate.clock = &kit.clock;
  EXPECT_EQ(waits.lines(), std::vector<std::string>(2, "0 NODE.DAB record 2"));
}

// The multi-byte fields start right after the three single bytes with no padding, low byte first:
// 0x80, 0x25 is 0x2580, a rate of 9600. Encoding must give back the same 15 bytes, as other
// programs share the file's layout.
TEST(NodeRecord, FifteenBytesLittleEndian) {
  std::array<unsigned char, 15> b{3, 1, 11, 0x34, 0x12, 0x80, 0x25, 0x08, 0x04, 0xEE, 0x02, 1, 2, 3, 4};
  noderec r = decodenoderec(b);
  EXPECT_EQ(r.state, 3);
  EXPECT_EQ(r.errcount, 1);
  EXPECT_EQ(r.activity, 11);
  EXPECT_EQ(r.nodeuser, 0x1234);
  EXPECT_EQ(r.rate, 0x2580);
  EXPECT_EQ(r.flags, 0x0408);
  EXPECT_EQ(r.detail, 0x02EE);
  EXPECT_EQ(r.detail2, 0x04030201u);
  EXPECT_EQ(encodenoderec(r), b);
}

}  // namespace
}  // namespace doorkit

namespace doorkit {
namespace {

// The real files, counting the opens of USER/NAME.DAT.
class CountingFiles : public platform::PosixFileSystem {
 public:
  using PosixFileSystem::PosixFileSystem;
  int open(const std::string& path, int flags, unsigned mode, int& fd) override {
    // Counted before the open is tried, so a failed one counts too.
    if (path.ends_with("/USER/NAME.DAT")) ++nameopens;
    return PosixFileSystem::open(path, flags, mode, fd);
  }
  int nameopens = 0;
};

// User 2 is on two nodes and three names are needed in all, yet the name file may be opened only
// once for the whole list.
TEST_F(NodesTest, TheListReadsEveryNameThroughOneOpen) {
  host.nodes({inuse(1), inuse(2), inuse(3), inuse(2)});
  CountingFiles counting(kit.clock);
  kitstate.files = &counting;
  EXPECT_EQ(listnodes(1), 3);
  EXPECT_EQ(counting.nameopens, 1);
  const std::string out = kit.out();
  for (const char* name : {"Sysop Sam", "Ann Able", "Bob Baker"}) EXPECT_NE(out.find(name), std::string::npos) << name;
  kitstate.files = &kit.files;
}

// With nohostservices set, the list is built from kitstate alone: this node's line, or just the
// blank line without includeself. The count is 0 either way, since other nodes are unknown.
TEST_F(NodesTest, WithoutTheHostsNodeFileTheListIsThisNodeFromTheDropFile) {
  kitstate.nohostservices = true;
  kitstate.nodeno = 4;
  kitstate.baud = 0;
  // The literal is split because C and a are hex digits and would become part of the \x1b escape.
  // The control byte must not reach the screen, so the name shows as AnnCaller.
  puttext(kitstate.callername, "Ann\x1b" "Caller");
  EXPECT_EQ(listnodes(1), 0);
  EXPECT_EQ(kit.out(), "\nNode  4: AnnCaller running external program locally\n");
  EXPECT_EQ(listnodes(0), 0);
  EXPECT_EQ(kit.out(), "\n");
}

}  // namespace
}  // namespace doorkit
