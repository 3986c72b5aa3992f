// Short messages sent and read with each of their file calls failing in turn (the message
// file's open and write, the node record's write): a message is in its file whole and once,
// or the sender was told; a reader either showed the messages and emptied the file, or said
// why not and kept them; a flag that could not be changed was reported.
#include <gtest/gtest.h>

#include <string>

#include "doorkit/hostfiles_testsupport.h"
#include "doorkit/kitstate.h"
#include "doorkit/kittestsupport.h"
#include "doorkit/messages.h"
#include "doorkit/nodes.h"
#include "platform/faultloop_testsupport.h"

namespace doorkit {
namespace {

using platform::testing::faultloop;
using testing::inuse;

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

class MessageFaultLoop : public ::testing::Test {
 protected:
  MessageFaultLoop() {
    kitstate.termflags = 0;
    kitstate.pagelines = 0;
    kitstate.nodeno = 1;
    kitstate.callerno = 2;
    puttext(kitstate.callername, "Ann Able");
  }
  // Node 1 is this node (user 2); user 3 is on line at node 2.
  void fresh(uint16_t ownflags = 0) {
    host.nodes({inuse(2, 4, ownflags), inuse(3, 4)});
    host.writefile("MSGS/0003.MSG", "");
    host.writefile("MSGS/N002.MSG", "");
    host.writefile("MSGS/0002.MSG", ownflags & noderec::usermsg ? "first\r\nsecond\r\n" : "");
    host.writefile("MSGS/N001.MSG", ownflags & noderec::nodemsg ? "from node 2\r\n" : "");
    kit.out();
  }
  testing::KitFixture kit;
  testing::HostDir host;
};

TEST_F(MessageFaultLoop, SendingToAUserAndToANode) {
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
    faultloop(
        s.what, [&] { fresh(); },
        [&] {
          s.run();
          return kit.out();
        },
        [&](const std::string& shown, int64_t, int err) {
          std::string held = host.readfile(s.file);
          if (err == 0) {
            EXPECT_EQ(held, s.text);
          }
          if (held.empty()) {
            EXPECT_TRUE(contains(shown, "MSGS")) << "a message not sent is reported by file: " << shown;
            return;
          }
          EXPECT_EQ(held, s.text) << "the message is there whole, once";
          if (!(host.node(s.node).flags & s.flag)) {
            EXPECT_TRUE(contains(shown, "NODE.DAB")) << "an unannounced message is reported: " << shown;
          }
        });
  }
}

TEST_F(MessageFaultLoop, ReadingUserAndNodeMessages) {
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
    faultloop(
        r.what, [&] { fresh(r.flag); },
        [&] {
          r.run();
          return kit.out();
        },
        [&](const std::string& shown, int64_t, int err) {
          std::string held = host.readfile(r.file);
          bool showed = contains(shown, r.text);
          if (err == 0) {
            EXPECT_TRUE(showed && held.empty()) << shown;
          }
          EXPECT_TRUE(held.empty() || held == r.text) << "never partly emptied";
          if (!showed) {
            EXPECT_EQ(held, r.text) << "messages not shown are kept";
            EXPECT_TRUE(contains(shown, "MSGS") || contains(shown, "NODE.DAB")) << shown;
          }
          if (!held.empty() && showed) {
            EXPECT_TRUE(contains(shown, "MSGS")) << "messages shown but not emptied are reported: " << shown;
          }
        });
  }
}

}  // namespace
}  // namespace doorkit
