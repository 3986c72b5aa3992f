#include "doorkit/messages.h"

#include <array>
#include <new>
#include <string>

#include "doorkit/cantopen.h"
#include "doorkit/editor.h"
#include "doorkit/keys.h"
#include "doorkit/kitstate.h"
#include "doorkit/names.h"
#include "doorkit/nodes.h"
#include "doorkit/output.h"
#include "doorkit/start.h"
#include "doorkit/textformat.h"
#include "platform/boundedread.h"
#include "platform/files.h"
#include "platform/pathtext.h"

namespace doorkit {
namespace {

// The message readers read a file whole into a block with a 16-bit length: a file of this size
// or more is left as it is, with the read error.
constexpr int64_t msgfilelimit = 32768;
constexpr int msglinemax = 70;

// The mailbox takes the board's mode from the voting files' settings beside it.
constexpr std::string_view mailboxmodel = "CONFIG.DAT";

constexpr std::string_view nopagingtext = "\r\nPaging is not available on this board.\r\n";

// Texts that go straight to standard output, around the kit's line bookkeeping.
void writestdout(const std::string& text) { kitconsole().write(text); }

bool inuse(const noderec& r) {
  return r.state == noderec::stateinuse || r.state == noderec::statehidden;
}

// Opens a message file to append to it under the exclusive open. A file made here gets the
// board's mode, so that nodes running as other users can append to it and empty it; a link
// planted at its name is never written through. A missing message directory is made first,
// with its parent's mode: a board that keeps its node file has one.
platform::File openformessage(const std::string& path, std::string_view modelpath) {
  constexpr unsigned mode = platform::WriteOnly | platform::Create | platform::Append | platform::NoFollow;
  platform::File f = nopen(path, mode, modelpath);
  if (f.isopen()) return f;
  std::size_t sep = path.find_last_of("/\\");
  if (sep == std::string::npos || platform::isdirectory(kitfiles(), path.substr(0, sep + 1))) return f;
  if (!platform::makedirectory(kitfiles(), path.substr(0, sep))) return f;
  return nopen(path, mode, modelpath);
}

// Appends text to a message file, flushed; false when the open, the write or the flush failed,
// after openfail or writefail has shown why. A failed write (or, `durable`, flush) takes back
// what part of the text reached the file, so that a message is on file whole or not at all.
template <typename OpenFail, typename WriteFail>
bool appendmessage(const std::string& path, std::string_view text, bool durable, OpenFail openfail,
                   WriteFail writefail, std::string_view modelpath = {}) {
  platform::File f = openformessage(path, modelpath);
  if (!f.isopen()) {
    openfail();
    return false;
  }
  int64_t before = f.size();
  bool written = f.write(text).ok();
  // A message that must be on file whole or not at all (`durable`) is flushed under the lock,
  // so that a flush that fails can still take it back. Others are flushed once the other nodes
  // may have the file again (a flush under the lock would keep them waiting for the disk).
  if (written && durable) written = f.sync().ok();
  if (!written && before >= 0) f.truncate(before);
  f.unlockall();
  if (written && !durable) written = f.sync().ok();
  f.close();
  if (!written) {
    writefail();
    return false;
  }
  return true;
}

// Sets `flag` on the node, under the lock, while the record still shows `stillapplies`.
template <typename Test>
void raiseflag(uint8_t node, uint16_t flag, Test stillapplies) {
  noderec r;
  loadnode(node, r, true);
  if (stillapplies(r)) r.flags |= flag;
  storenode(node, r);
}

void setownflag(uint16_t flag, bool on) {
  noderec r;
  loadnode(kitstate.nodeno, r, true);
  if (on) r.flags |= flag;
  else r.flags &= static_cast<uint16_t>(~flag);
  storenode(kitstate.nodeno, r);
}

// What a reader took out of a message file.
enum class Taken { Nothing, Text, Failed };

// Opens, reads whole and empties a message file under the exclusive open, so that no append
// can fall between the read and the emptying. The three failure texts are shown by `fail`
// with the stage: 0 open, 1 allocation (with length + 1), 2 read (with the length).
// `emptied` tells an emptying that failed after the text was taken (shown all the same).
template <typename Fail>
Taken takemessages(const std::string& path, std::string& text, platform::FileResult& emptied, Fail fail) {
  int32_t known = filebytes(path);
  if (known <= 0) return Taken::Nothing;
  platform::File f = nopen(path, platform::ReadWrite | platform::NoFollow);
  if (!f.isopen()) {
    fail(0, 0);
    return Taken::Failed;
  }
  int64_t length = f.size();
  if (length <= 0) return Taken::Nothing;
  if (length >= msgfilelimit) {
    // Could never be read whole: refused before a block of that size is asked for.
    f.close();
    fail(2, length);
    return Taken::Failed;
  }
  try {
    text.assign(static_cast<size_t>(length), '\0');
  } catch (const std::bad_alloc&) {
    f.close();
    fail(1, length + 1);
    return Taken::Failed;
  }
  bool ok = f.readat(0, std::span<unsigned char>(reinterpret_cast<unsigned char*>(text.data()),
                                                 text.size()))
                .ok();
  if (!ok) {
    f.close();
    text.clear();
    fail(2, length);
    return Taken::Failed;
  }
  emptied = f.truncate(0);
  f.close();
  return Taken::Text;
}

std::string sendername(const noderec& own) {
  return (own.flags & noderec::anonymous) ? std::string("UNKNOWN USER")
                                           : shownname(textof(kitstate.callername));
}

// Reads the message line; empty when the caller typed nothing.
std::string readmessageline() {
  emitcoded("\x01" "_" "\x01" "y" "\x01" "hMessage: ");
  std::array<char, 256> line{};
  uint16_t n = editline(line, msglinemax, fieldbar);
  if (n == 0) return {};
  return std::string(line.data());
}

// The message for one node, or for all of them: this node, the sender, the line.
std::string buildmessage(bool allnodes, const std::string& from, const std::string& line) {
  const int node = kitstate.nodeno;
  if (allnodes) {
    return formatted("\a" "\x01" "_" "\x01" "w" "\x01" "hNode %2d: " "\x01" "g%s" "\x01" "n" "\x01"
                     "g sent all nodes a message:\r\n" "\x01" "w" "\x01" "h" "\x01" "4%s" "\x01" "n\r\n",
                     node, from.c_str(), line.c_str());
  }
  return formatted("\a" "\x01" "_" "\x01" "w" "\x01" "hNode %2d: " "\x01" "g%s" "\x01" "n" "\x01"
                   "g sent you a message:\r\n" "\x01" "w" "\x01" "h" "\x01" "4%s" "\x01" "n\r\n",
                   node, from.c_str(), line.c_str());
}

}  // namespace

std::string usermsgpath(uint16_t user) {
  return formatted("%sMSGS\\%4.4u.MSG", kitstate.datapath.data(), static_cast<unsigned>(user));
}

std::string nodemsgpath(uint8_t node) {
  return formatted("%sMSGS\\N%3.3u.MSG", kitstate.datapath.data(), static_cast<unsigned>(node));
}

namespace {

// Where a message for `user` goes: the user's message file, or the mailbox on a board without
// the host's files.
std::string userdestination(uint16_t user) {
  return kitstate.nohostservices ? std::string(mailboxname) : usermsgpath(user);
}

}  // namespace

bool sendusermsg(uint16_t user, std::string_view text, bool durable) {
  const bool mailbox = kitstate.nohostservices;
  std::string path = userdestination(user);
  bool sent = appendmessage(
      path, text, durable,
      [&] {
        printerror("\a" "Error opening/creating %s for creat/append access\r\n", platform::shownpath(path).c_str());
      },
      [&] {
        printerror("\a" "Error writing %u bytes to %s\r\n", static_cast<unsigned>(text.size()),
                   platform::shownpath(path).c_str());
      },
      mailbox ? mailboxmodel : std::string_view());
  if (!sent) return false;
  if (mailbox) return true;
  auto hasuser = [user](const noderec& r) { return r.nodeuser == user && inuse(r); };
  for (int n = 1; n <= kitstate.nodecount; ++n) {
    uint8_t node = static_cast<uint8_t>(n);
    noderec r;
    loadnode(node, r, false);
    if (hasuser(r) && !(r.flags & noderec::usermsg)) raiseflag(node, noderec::usermsg, hasuser);
  }
  return true;
}

bool peekusermsgs(uint16_t user, std::string& text) {
  text.clear();
  platform::FileResult read = platform::readbounded(kitfiles(), userdestination(user),
                                                    static_cast<std::size_t>(msgfilelimit), text, platform::NoFollow);
  return read || read.notfound();
}

void sendnodemsg(uint8_t node, std::string_view text) {
  if (kitstate.nohostservices) return;  // no node takes messages on such a board
  std::string path = nodemsgpath(node);
  bool sent = appendmessage(
      path, text, false, [&] { writestdout(formatted("Couldn't open %s for append\r\n", platform::shownpath(path).c_str())); },
      [&] {
        writestdout(formatted("Error writing %u bytes to %s\r\n", static_cast<unsigned>(text.size()),
                           platform::shownpath(path).c_str()));
      });
  if (!sent) return;
  noderec r;
  loadnode(node, r, false);
  if (inuse(r) && !(r.flags & noderec::nodemsg)) raiseflag(node, noderec::nodemsg, inuse);
}

void readusermsgs(uint16_t user) {
  if (kitstate.nohostservices) return;
  std::string path = usermsgpath(user);
  // The flag goes down before the file is looked at: a message appended from now on either is
  // read below or, arriving after the emptying, finds the flag down and raises it again. A flag
  // raised for messages another reading already took finds the file empty and stays down.
  noderec own;
  loadnode(kitstate.nodeno, own, false);
  bool wasflagged = (own.flags & noderec::usermsg) != 0;
  if (wasflagged) setownflag(noderec::usermsg, false);
  if (filebytes(path) <= 0) return;
  std::string text;
  platform::FileResult emptied;
  Taken taken = takemessages(path, text, emptied, [&](int stage, int64_t bytes) {
    if (stage == 0) printerror("\a" "Error opening %s for read/write access\r\n", platform::shownpath(path).c_str());
    else if (stage == 1)
      printerror("\a" "Error allocating %lld bytes of memory for %s\r\n",
                 static_cast<long long>(bytes), platform::shownpath(path).c_str());
    else
      printerror("\a" "Error reading %lld bytes from %s\r\n", static_cast<long long>(bytes),
                 platform::shownpath(path).c_str());
  });
  if (taken != Taken::Text) {
    // Nothing was taken: the messages still wait, so the flag says so again.
    if (wasflagged) setownflag(noderec::usermsg, true);
    return;
  }
  loadnode(kitstate.nodeno, own, false);
  if (own.activity == 0 || own.activity == 10) emitchar('\n');
  emitcoded(text);
  if (!emptied) cantdo(emptied);  // they would come again
}

void readnodemsgs() {
  if (kitstate.nohostservices) return;
  setownflag(noderec::nodemsg, false);
  std::string path = nodemsgpath(kitstate.nodeno);
  std::string text;
  platform::FileResult emptied;
  Taken taken = takemessages(path, text, emptied, [&](int stage, int64_t bytes) {
    if (stage == 0) writestdout(formatted("Couldn't open %s for read/write\r\n", platform::shownpath(path).c_str()));
    else if (stage == 1)
      writestdout(formatted("Couldn't allocate %lld bytes for %s\r\n", static_cast<long long>(bytes),
                         platform::shownpath(path).c_str()));
    else
      writestdout(formatted("Couldn't read %lld bytes from %s\r\n", static_cast<long long>(bytes),
                         platform::shownpath(path).c_str()));
  });
  if (taken != Taken::Text) return;
  emitcoded(text);
  if (!emptied) cantdo(emptied);  // they would come again
}

void pollnode() {
  if (kitstate.nohostservices) return;
  noderec own;
  loadnode(kitstate.nodeno, own, false);
  if (own.flags & noderec::usermsg) readusermsgs(kitstate.callerno);
  if (own.flags & noderec::nodemsg) readnodemsgs();
  if (own.flags & noderec::interrupt) enddoor(0);
}

namespace {

// The one-node branch of the dialogue, after the node was picked.
void messageonenode(uint8_t node, const std::string& from) {
  noderec r;
  loadnode(node, r, false);
  if (r.state != noderec::stateinuse && !issysop()) {
    printcoded("\r\n" "\x01" "_" "\x01" "w" "\x01" "hNode %d is not in use.\r\n",
               static_cast<int>(node));
    return;
  }
  if (node == kitstate.nodeno) {
    emitcoded("\r\nThere's no need to send a message to yourself.\r\n");
    return;
  }
  if ((r.flags & noderec::nopage) && !issysop()) {
    std::string name = (r.flags & noderec::anonymous) ? "UNKNOWN USER" : shownname(username(r.nodeuser));
    printcoded("\r\n" "\x01" "r" "\x01" "h" "\x01" "iDon't bug %s." "\x01" "n\r\n", name.c_str());
    return;
  }
  std::string line = readmessageline();
  if (line.empty()) return;
  sendnodemsg(node, buildmessage(false, from, line));
}

void messageallnodes(const std::string& from) {
  std::string line = readmessageline();
  if (line.empty()) return;
  std::string text = buildmessage(true, from, line);
  for (int n = 1; n <= kitstate.nodecount; ++n) {
    uint8_t node = static_cast<uint8_t>(n);
    if (node == kitstate.nodeno) continue;
    noderec r;
    loadnode(node, r, false);
    bool reachable =
        r.state == noderec::stateinuse || (r.state == noderec::statehidden && issysop());
    if (reachable && (issysop() || !(r.flags & noderec::nopage))) sendnodemsg(node, text);
  }
}

}  // namespace

void pagenode() {
  if (kitstate.nohostservices) {
    if (!kitstate.pagingtold) emitcoded(nopagingtext);
    kitstate.pagingtold = true;
    return;
  }
  noderec own;
  loadnode(kitstate.nodeno, own, false);
  kitstate.carrytext[0] = '\0';
  if (kitstate.lastnode != 0) {
    noderec last;
    loadnode(kitstate.lastnode, last, false);
    if (last.state != 3) kitstate.lastnode = 0;
  }
  if (listnodes(0) == 0) return;
  printcoded("\r\n" "\x01" "n" "\x01" "gNumber of node to send message to, " "\x01" "w" "\x01"
             "hA" "\x01" "n" "\x01" "gll, or " "\x01" "w" "\x01" "hQ" "\x01" "n" "\x01"
             "guit [%u]: " "\x01" "w" "\x01" "h",
             static_cast<unsigned>(kitstate.lastnode));
  uint16_t answer = pickkey("QA", kitstate.nodecount);
  if (answer == 'Q') return;
  if (answer == 'A') {
    messageallnodes(sendername(own));
    return;
  }
  uint8_t node = kitstate.lastnode;
  if (answer & 0x8000) {
    node = static_cast<uint8_t>(answer & 0xFF);
    kitstate.lastnode = node;
  }
  messageonenode(node, sendername(own));
}

}  // namespace doorkit
