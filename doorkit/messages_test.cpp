#include "doorkit/messages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "doorkit/hostfiles_testsupport.h"
#include "doorkit/kitstate.h"
#include "doorkit/kittestsupport.h"
#include "doorkit/nodes.h"
#include "platform/pathtext.h"

namespace doorkit {
namespace {

using testing::HostDir;
using testing::inuse;
using testing::KitFixture;

class MessagesTest : public ::testing::Test {
 protected:
  MessagesTest() {
    kitstate.termflags = 0;
    kitstate.pagelines = 0;
    kitstate.nodeno = 1;
    kitstate.callerno = 2;
    kitstate.seclevel = 20;
    puttext(kitstate.callername, "Ann Able");
    host.names({"Sysop Sam", "Ann Able", "Bob Baker", "Cy Coe"});
  }
  KitFixture kit;
  HostDir host;
};

TEST_F(MessagesTest, FileNames) {
  std::string dir = host.root.string() + "/";
  EXPECT_EQ(usermsgpath(7), dir + "MSGS\\0007.MSG");
  EXPECT_EQ(usermsgpath(12345), dir + "MSGS\\12345.MSG");
  EXPECT_EQ(nodemsgpath(2), dir + "MSGS\\N002.MSG");
  EXPECT_EQ(nodemsgpath(200), dir + "MSGS\\N200.MSG");
}

TEST_F(MessagesTest, UserMessageFlagsEveryNodeTheUserIsOn) {
  host.nodes({inuse(2), inuse(3), inuse(3, 0, 0, 4), inuse(3, 0, 0, 0), inuse(3, 0, noderec::usermsg | 0x1000)});
  sendusermsg(3, "one\r\n");
  sendusermsg(3, "\x01rtwo\r\n");
  EXPECT_EQ(host.readfile("MSGS/0003.MSG"), "one\r\n\x01rtwo\r\n");
  EXPECT_EQ(host.node(1).flags, 0);            // someone else
  EXPECT_EQ(host.node(2).flags, noderec::usermsg);  // in use
  EXPECT_EQ(host.node(3).flags, noderec::usermsg);  // in use, hidden
  EXPECT_EQ(host.node(4).flags, 0);            // waiting for a call
  EXPECT_EQ(host.node(5).flags, noderec::usermsg | 0x1000);
  EXPECT_EQ(kit.out(), "");
}

TEST_F(MessagesTest, NodeMessageFlagsOnlyANodeInUse) {
  host.nodes({inuse(2), noderec{}, inuse(4)});
  sendnodemsg(2, "for two");
  sendnodemsg(3, "for three");
  EXPECT_EQ(host.readfile("MSGS/N002.MSG"), "for two");
  EXPECT_EQ(host.node(2).flags, 0);
  EXPECT_EQ(host.node(3).flags, noderec::nodemsg);
}

// A board whose message directory is missing gets it back, with the data directory's mode,
// and the message is on file.
TEST_F(MessagesTest, AMissingMessageDirectoryIsMade) {
  namespace fs = std::filesystem;
  host.nodes({inuse(2)});
  fs::remove_all(host.root / "MSGS");
  fs::permissions(host.root, fs::perms(02775));
  EXPECT_TRUE(sendusermsg(3, "kept", true));
  EXPECT_EQ(host.readfile("MSGS/0003.MSG"), "kept");
  EXPECT_EQ(fs::status(host.root / "MSGS").permissions(), fs::perms(02775));
  EXPECT_EQ(kit.out(), "");
}

TEST_F(MessagesTest, SendFailuresNameTheFile) {
  host.nodes({inuse(2), inuse(3)});
  std::filesystem::remove_all(host.root / "MSGS");
  std::ofstream(host.root / "MSGS") << "not a directory";
  sendusermsg(3, "x");
  EXPECT_EQ(kit.out(), "\aError opening/creating " + platform::shownpath(usermsgpath(3)) + " for creat/append access\r\n");
  sendnodemsg(2, "x");
  EXPECT_EQ(kit.out(), "Couldn't open " + platform::shownpath(nodemsgpath(2)) + " for append\r\n");
  EXPECT_EQ(host.node(1).flags, 0);
  EXPECT_EQ(host.node(2).flags, 0);
}

TEST_F(MessagesTest, ReadUserMessages) {
  struct Case {
    uint8_t activity;
    const char* shown;
  } cases[] = {{0, "\nhi there\r\n"}, {10, "\nhi there\r\n"}, {4, "hi there\r\n"}};
  for (const Case& c : cases) {
    host.nodes({inuse(2, c.activity, noderec::usermsg | 0x0400), inuse(3)});
    host.writefile("MSGS/0002.MSG", "\x01hhi there\r\n");
    kit.out();
    readusermsgs(2);
    EXPECT_EQ(kit.out(), c.shown);
    EXPECT_EQ(host.readfile("MSGS/0002.MSG"), "");
    EXPECT_TRUE(host.exists("MSGS/0002.MSG"));  // emptied, not deleted
    EXPECT_EQ(host.node(1).flags, 0x0400);
  }
  // Missing or empty file: nothing shown, and a flag up for messages that another reading took
  // already comes down, since nothing waits.
  for (bool missing : {false, true}) {
    host.nodes({inuse(2, 0, noderec::usermsg)});
    if (missing) std::filesystem::remove(host.root / "MSGS" / "0002.MSG");
    readusermsgs(2);
    EXPECT_EQ(kit.out(), "");
    EXPECT_EQ(host.node(1).flags, 0) << missing;
  }
}

// A message that another node appends after the file was emptied must leave the flag up. The
// sender here runs at the moment the reader writes its line break, which comes after the
// emptying; had the flag been lowered only after that, the message would wait unannounced.
TEST_F(MessagesTest, MessageArrivingDuringTheReadStaysAnnounced) {
  struct SendingConsole : testing::TimedConsole {
    using TimedConsole::TimedConsole;
    void write(std::string_view bytes) override {
      TimedConsole::write(bytes);
      if (armed && bytes == "\n") {
        armed = false;
        sendusermsg(2, "late\r\n");
      }
    }
    bool armed = true;
  } console(&kit.clock);
  kitstate.console = &console;
  host.nodes({inuse(2, 0, noderec::usermsg)});
  host.writefile("MSGS/0002.MSG", "early\r\n");
  readusermsgs(2);
  EXPECT_FALSE(console.armed);
  EXPECT_EQ(console.takeoutput(), "\nearly\r\n");
  EXPECT_EQ(host.readfile("MSGS/0002.MSG"), "late\r\n");
  EXPECT_EQ(host.node(1).flags, noderec::usermsg);
  kitstate.console = &kit.console;
}

// A read that fails leaves the messages and their flag as they were.
TEST_F(MessagesTest, FileHeldByAnotherNode) {
  host.nodes({inuse(2, 4, noderec::usermsg)});
  host.writefile("MSGS/0002.MSG", "waiting\r\n");
  auto holder = platform::openfile(kitfiles(), host.path("MSGS/0002.MSG"), platform::ReadWrite,
                                   platform::Share::DenyAll);
  ASSERT_TRUE(holder.file.isopen());
  readusermsgs(2);
  std::string shown = kit.out();
  EXPECT_NE(shown.find("\aError opening " + platform::shownpath(usermsgpath(2)) + " for read/write access\r\n"),
            std::string::npos)
      << shown;
  holder.file.close();
  EXPECT_EQ(host.readfile("MSGS/0002.MSG"), "waiting\r\n");
  EXPECT_EQ(host.node(1).flags, noderec::usermsg);
}

TEST_F(MessagesTest, ReadNodeMessagesClearsTheFlagFirst) {
  host.nodes({inuse(2, 0, noderec::nodemsg | noderec::usermsg)});
  readnodemsgs();  // no file: the flag goes down all the same
  EXPECT_EQ(host.node(1).flags, noderec::usermsg);
  host.nodes({inuse(2, 0, noderec::nodemsg)});
  host.writefile("MSGS/N001.MSG", "\x01rfrom two\r\n");
  kitstate.termflags = 3;
  kitstate.shownattr = 7;
  readnodemsgs();
  EXPECT_EQ(kit.out(), "\x1B[31mfrom two\r\n");
  EXPECT_EQ(host.readfile("MSGS/N001.MSG"), "");
  EXPECT_EQ(host.node(1).flags, 0);
}

// A file is read whole into a block with a 16-bit length: 32 767 bytes are shown, 32 768 are
// refused with the read error and stay in the file.
TEST_F(MessagesTest, LargeFiles) {
  std::string fits(32767, 'a');
  std::string toolong(32768, 'b');
  host.nodes({inuse(2, 4, noderec::usermsg)});
  host.writefile("MSGS/0002.MSG", fits);
  readusermsgs(2);
  EXPECT_EQ(kit.out(), fits);

  host.nodes({inuse(2, 4, noderec::usermsg)});
  host.writefile("MSGS/0002.MSG", toolong);
  readusermsgs(2);
  EXPECT_EQ(kit.out(), "\aError reading 32768 bytes from " + platform::shownpath(usermsgpath(2)) + "\r\n");
  EXPECT_EQ(host.readfile("MSGS/0002.MSG"), toolong);
  EXPECT_EQ(host.node(1).flags, noderec::usermsg);  // still announced

  host.nodes({inuse(2, 4, noderec::nodemsg)});
  host.writefile("MSGS/N001.MSG", toolong + toolong);
  readnodemsgs();
  EXPECT_EQ(kit.out(), "Couldn't read 65536 bytes from " + platform::shownpath(nodemsgpath(1)) + "\r\n");
  EXPECT_EQ(host.readfile("MSGS/N001.MSG"), toolong + toolong);
  EXPECT_EQ(host.node(1).flags, 0);
}

TEST_F(MessagesTest, PollNodeShowsMessagesBeforeAnInterruptEnds) {
  host.nodes({inuse(2, 4, noderec::usermsg | noderec::nodemsg | noderec::interrupt)});
  host.writefile("MSGS/0002.MSG", "for the user\r\n");
  host.writefile("MSGS/N001.MSG", "for the node\r\n");
  EXPECT_EXIT(
      {
        kit.showonexit();
        pollnode();
        std::exit(7);
      },
      ::testing::ExitedWithCode(0), "OUT\\[for the user\r\nfor the node\r\n\\]");
  // Without the interrupt the poll returns.
  host.nodes({inuse(2, 4, noderec::usermsg)});
  host.writefile("MSGS/0002.MSG", "again\r\n");
  pollnode();
  EXPECT_EQ(kit.out(), "again\r\n");
  EXPECT_EQ(host.node(1).flags, 0);
}

class PageNodeTest : public MessagesTest {
 protected:
  PageNodeTest() {
    // Node 1 is this node. 2: Bob; 3: hidden (Cy); 4: Cy with no paging; 5: waiting for a call;
    // 6: Bob anonymous with no paging.
    host.nodes({inuse(2), inuse(3), inuse(4, 0, 0, 4), inuse(4, 0, noderec::nopage), noderec{},
                inuse(3, 0, noderec::nopage | noderec::anonymous)});
  }
  // Runs the dialogue on these keys; returns what it showed.
  std::string page(std::string_view keys, int level = 20) {
    kitstate.seclevel = static_cast<int8_t>(level);
    kit.console.typeat(kit.clock.now_ms, keys);
    kit.out();
    pagenode();
    return kit.out();
  }
  std::string sent(int node) {
    char name[16];
    std::snprintf(name, sizeof name, "MSGS/N%03d.MSG", node);
    std::string text = host.readfile(name);
    host.writefile(name, "");
    return text;
  }
};

TEST_F(PageNodeTest, OneNode) {
  std::string shown = page("2hello\r");
  EXPECT_NE(shown.find("Node  2: Bob Baker at main menu at 2400bps"), std::string::npos);
  EXPECT_NE(shown.find("Number of node to send message to, All, or Quit [2]: 2\nMessage: hello"),
            std::string::npos)
      << shown;
  EXPECT_EQ(sent(2),
            "\a\x01_\x01w\x01hNode  1: \x01gAnn Able\x01n\x01g sent you a message:\r\n"
            "\x01w\x01h\x01" "4hello\x01n\r\n");
  EXPECT_EQ(host.node(2).flags, noderec::nodemsg);
  EXPECT_EQ(kitstate.lastnode, 2);
}

TEST_F(PageNodeTest, DefaultNode) {
  kitstate.lastnode = 0;
  page("4");  // picks 4 (refused, no paging): 4 is the default all the same
  EXPECT_EQ(kitstate.lastnode, 4);
  std::string shown = page("\r");
  EXPECT_NE(shown.find("Quit [4]: \n\r\nDon't bug Cy Coe."), std::string::npos) << shown;
  page("q");
  EXPECT_EQ(kitstate.lastnode, 4);
  page("a\r");
  EXPECT_EQ(kitstate.lastnode, 4);
  // A default that is no longer in use is dropped; the list gives the first node it shows.
  host.nodes({inuse(2), inuse(3), inuse(4, 0, 0, 4), noderec{}, noderec{}, noderec{}});
  EXPECT_NE(page("q").find("Quit [2]: "), std::string::npos);
}

TEST_F(PageNodeTest, Refusals) {
  struct Case {
    const char* keys;
    int level;
    const char* text;
  } cases[] = {
      {"3", 20, "\r\nNode 3 is not in use.\r\n"},
      {"5", 20, "\r\nNode 5 is not in use.\r\n"},
      {"1", 20, "\r\nThere's no need to send a message to yourself.\r\n"},
      {"1", 95, "\r\nThere's no need to send a message to yourself.\r\n"},
      {"4", 20, "\r\nDon't bug Cy Coe.\r\n"},
      {"6", 20, "\r\nDon't bug UNKNOWN USER.\r\n"},
  };
  for (const Case& c : cases) {
    std::string shown = page(c.keys, c.level);
    EXPECT_EQ(shown.substr(shown.size() - std::strlen(c.text)), c.text) << c.keys;
    EXPECT_EQ(shown.find("Message: "), std::string::npos);
  }
  for (int n = 1; n <= 6; ++n) EXPECT_EQ(sent(n), "") << n;
  // A sysop passes both checks.
  page("3x\r", 95);
  page("4y\r", 95);
  page("5z\r", 95);
  EXPECT_NE(sent(3).find("x"), std::string::npos);
  EXPECT_NE(sent(4).find("y"), std::string::npos);
  EXPECT_NE(sent(5).find("z"), std::string::npos);
  // An empty line sends nothing.
  page("2\r");
  EXPECT_EQ(sent(2), "");
}

TEST_F(PageNodeTest, AllNodes) {
  page("aall of you\r");
  const std::string text =
      "\a\x01_\x01w\x01hNode  1: \x01gAnn Able\x01n\x01g sent all nodes a message:\r\n"
      "\x01w\x01h\x01" "4all of you\x01n\r\n";
  EXPECT_EQ(sent(2), text);
  for (int n : {1, 3, 4, 5, 6}) EXPECT_EQ(sent(n), "") << n;

  page("aops\r", 95);
  for (int n : {2, 3, 4, 6}) EXPECT_NE(sent(n), "") << n;
  for (int n : {1, 5}) EXPECT_EQ(sent(n), "") << n;
}

TEST_F(PageNodeTest, AnonymousSenderAndNoOtherNodes) {
  host.nodes({inuse(2, 0, noderec::anonymous), inuse(3)});
  page("2psst\r");
  EXPECT_NE(sent(2).find("Node  1: \x01gUNKNOWN USER\x01n"), std::string::npos);

  host.nodes({inuse(2), noderec{}, inuse(3, 0, 0, 4)});
  std::string shown = page("");
  EXPECT_EQ(shown, "\nNo other active nodes.\r\n");
}

// A name is shown to other callers without its control bytes: in the message a node receives,
// and in the node list and refusals that name another node's user.
TEST_F(PageNodeTest, StoredNamesCarryNoCodesToOtherTerminals) {
  puttext(kitstate.callername, "\x01" "lAnn\x1b[2J");
  host.names({"Sysop Sam", "Ann Able", "B\x01" "lob\x1b]0;x\x07", "Cy Coe"});
  std::string shown = page("2hi\r");
  EXPECT_NE(shown.find("Node  2: Blob]0;x at main menu"), std::string::npos) << shown;
  EXPECT_EQ(sent(2),
            "\a\x01_\x01w\x01hNode  1: \x01glAnn[2J\x01n\x01g sent you a message:\r\n"
            "\x01w\x01h\x01" "4hi\x01n\r\n");
  shown = page("4");
  EXPECT_NE(shown.find("Don't bug Cy Coe."), std::string::npos) << shown;
}

}  // namespace
}  // namespace doorkit

namespace doorkit {
namespace {

// A board of another host: no node file, and the mailbox in the current directory.
class MailboxTest : public MessagesTest {
 protected:
  MailboxTest() {
    kitstate.nohostservices = true;
    back = std::filesystem::current_path();
    std::filesystem::current_path(host.root);
  }
  ~MailboxTest() override { std::filesystem::current_path(back); }
  std::filesystem::path back;
};

TEST_F(MailboxTest, MessagesForAUserAreAppendedInTheBoardsMode) {
  host.writefile("CONFIG.DAT", "0\r\n3\r\n3\r\n10\r\n");
  std::filesystem::permissions(host.root / "CONFIG.DAT", std::filesystem::perms(0640));
  sendusermsg(1, "\x01h\x01" "bYan has been voted in!\r\n");
  sendusermsg(7, "second\r\n");
  EXPECT_EQ(host.readfile("MAILBOX.MSG"), "\x01h\x01" "bYan has been voted in!\r\nsecond\r\n");
  EXPECT_EQ(std::filesystem::status(host.root / "MAILBOX.MSG").permissions(),
            std::filesystem::perms(0640));
  EXPECT_FALSE(std::filesystem::exists(host.root / "MSGS" / "0001.MSG"));
  EXPECT_EQ(kit.out(), "");
}

TEST_F(MailboxTest, ALinkAtTheMailboxIsNotWrittenThrough) {
  host.writefile("elsewhere", "kept\n");
  std::filesystem::create_symlink(host.root / "elsewhere", host.root / "MAILBOX.MSG");
  sendusermsg(1, "planted?\r\n");
  EXPECT_EQ(host.readfile("elsewhere"), "kept\n");
  EXPECT_EQ(kit.out(), "\aError opening/creating MAILBOX.MSG for creat/append access\r\n");
}

}  // namespace
}  // namespace doorkit
