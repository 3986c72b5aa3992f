// Short messages sent and read on a disk that goes wrong at each of their calls in turn
// (durabilityloop.h): a message is in its file whole and once, or the sender was told; a
// reader either showed the messages and emptied the file, or said why not and kept them; a
// flag that could not be changed was reported. After a power loss a message the sender saw
// sent is there, and messages are never lost (at worst shown once more).
#include <gtest/gtest.h>

#include <string>

#include "doorkit/hostfiles_testsupport.h"
#include "doorkit/kitstate.h"
#include "doorkit/kittestsupport.h"
#include "doorkit/messages.h"
#include "doorkit/nodes.h"
#include "platform/testing/durabilityloop.h"

namespace doorkit {
namespace {

using platform::testing::durabilityloop;
using platform::testing::Mishap;
using platform::testing::Trial;
using testing::inuse;

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

class MessageDurability : public ::testing::Test {
 protected:
  MessageDurability() {
    kitstate.termflags = 0;
    kitstate.pagelines = 0;
    kitstate.nodeno = 1;
    kitstate.callerno = 2;
    kitstate.nodecount = 2;
    kitstate.namewidth = 25;
    puttext(kitstate.callername, "Ann Able");
    puttext(kitstate.ctlpath, "/host/");
    puttext(kitstate.datapath, "/host/");
  }
  ~MessageDurability() override { kitstate.nodehandle.close(); }

  // Node 1 is this node (user 2); user 3 is on line at node 2.
  void fresh(uint16_t ownflags = 0) {
    std::string nodes;
    for (const noderec& r : {inuse(2, 4, ownflags), inuse(3, 4)}) {
      auto b = encodenoderec(r);
      nodes.append(reinterpret_cast<const char*>(b.data()), b.size());
    }
    disk.put("/host/NODE.DAB", nodes);
    disk.put("/host/USER/NAME.DAT", "");
    disk.put("/host/MSGS/0003.MSG", "");
    disk.put("/host/MSGS/N002.MSG", "");
    disk.put("/host/MSGS/0002.MSG", ownflags & noderec::usermsg ? "first\r\nsecond\r\n" : "");
    disk.put("/host/MSGS/N001.MSG", ownflags & noderec::nodemsg ? "from node 2\r\n" : "");
  }
  // Runs `what` as the kit would, NODE.DAB open on `fs` for the run.
  std::string run(platform::FileSystem& fs, void (*what)()) {
    kitstate.files = &fs;
    kitstate.nodehandle = platform::openfile(fs, "/host/NODE.DAB", platform::ReadWrite, platform::Share::DenyNone).file;
    kit.out();
    what();
    kitstate.nodehandle.close();
    kitstate.files = &disk;
    return kit.out();
  }
  std::string held(const char* file) { return disk.get(std::string("/host/") + file).value_or(""); }
  noderec node(int n) {
    std::string all = held("NODE.DAB");
    std::array<unsigned char, noderecsize> b{};
    for (int i = 0; i < noderecsize; ++i) b[i] = static_cast<unsigned char>(all.at((n - 1) * 15 + i));
    return decodenoderec(b);
  }

  testing::KitFixture kit;
  platform::testing::MemoryFileSystem disk;
};

TEST_F(MessageDurability, SendingToAUserAndToANode) {
  struct send {
    const char* what;
    void (*run)();
    const char* file;
    uint8_t node;
    uint16_t flag;
    const char* text;
  } sends[] = {
      {"user message sent", [] { sendusermsg(3, "hello\r\n"); }, "MSGS/0003.MSG", 2, noderec::usermsg, "hello\r\n"},
      {"node message sent", [] { sendnodemsg(2, "ping\r\n"); }, "MSGS/N002.MSG", 2, noderec::nodemsg, "ping\r\n"},
  };
  for (const send& s : sends) {
    fresh();
    durabilityloop(
        s.what, disk, [&](platform::FileSystem& fs) { return run(fs, s.run); },
        [&](const std::string& shown, const Trial& t) {
          std::string now = held(s.file);
          bool unharmed = t.mishap == Mishap::none || t.mishap == Mishap::shortwrite;
          if (unharmed) {
            EXPECT_EQ(now, s.text);
          }
          if (now.empty()) {
            EXPECT_TRUE(!t.told || contains(shown, "MSGS")) << "a message not sent is reported by file: " << shown;
            return;
          }
          EXPECT_EQ(now, s.text) << "the message is there whole, once";
          // NODE.DAB holds who is on line now: after a power loss every node starts afresh, so
          // its flags need not outlive one.
          if (t.mishap != Mishap::powerloss && !(node(s.node).flags & s.flag)) {
            EXPECT_TRUE(contains(shown, "NODE.DAB") || contains(shown, "MSGS"))
                << "an unannounced message is reported: " << shown;
          }
        });
  }
}

TEST_F(MessageDurability, ReadingUserAndNodeMessages) {
  struct read {
    const char* what;
    void (*run)();
    uint16_t flag;
    const char* file;
    const char* text;
  } reads[] = {
      {"user messages read", [] { readusermsgs(2); }, noderec::usermsg, "MSGS/0002.MSG", "first\r\nsecond\r\n"},
      {"node messages read", [] { readnodemsgs(); }, noderec::nodemsg, "MSGS/N001.MSG", "from node 2\r\n"},
  };
  for (const read& r : reads) {
    fresh(r.flag);
    durabilityloop(
        r.what, disk, [&](platform::FileSystem& fs) { return run(fs, r.run); },
        [&](const std::string& shown, const Trial& t) {
          std::string now = held(r.file);
          bool showed = contains(shown, r.text);
          if (t.mishap == Mishap::none || t.mishap == Mishap::shortwrite) {
            EXPECT_TRUE(showed && now.empty()) << shown;
          }
          EXPECT_TRUE(now.empty() || now == r.text) << "never partly emptied";
          // A look at the file that fails finds no messages, and leaves them for the next look.
          bool look = t.mishap == Mishap::fault && (t.kind == platform::testing::Call::stat ||
                                                    t.kind == platform::testing::Call::fstat);
          if (!showed) {
            EXPECT_EQ(now, r.text) << "messages not shown are kept";
            if (t.told && !look) {
              EXPECT_TRUE(contains(shown, "MSGS") || contains(shown, "NODE.DAB")) << shown;
            }
          }
          if (t.told && t.mishap != Mishap::powerloss && !now.empty() && showed) {
            EXPECT_TRUE(contains(shown, std::string(r.file).substr(5))) << "messages shown but not emptied are reported: " << shown;
          }
        });
  }
}

}  // namespace
}  // namespace doorkit
