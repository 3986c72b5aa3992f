// Workers for the multi-node tests: each is one node's process working on shared host files.
//
//   nodeworker flags  <ctldir> <node> <bit> <count>   count locked flag changes of the node's
//        record (its own bit set, then cleared, ...), then the bit left set. Checks after every
//        locked read that its bit is as it left it. Prints "lost=N errors=M".
//   nodeworker append <datadir> <ctldir> <node> <id> <count> [user]   count messages to the
//        node's file (or to the user's file), each "<id>:<seq>:<payload>\n", 2 ms apart (a
//        reader that falls far behind would find a file too long to read). Prints
//        "errors=M collisions=C".
//   nodeworker read   <datadir> <ctldir> <node> <stopfile> <outfile> [user]   while the stop
//        file is missing, reads the node's (or the user's) messages whenever the flag in its
//        record says they wait; then reads once more and writes all it was shown to outfile.
//        Prints "reads=N errors=M collisions=C".
// Every worker's kit output goes to a captured console, so the kit's error texts are counted.
// The kit's notice of a file refused many times before it opened ("NOPEN COLLISION") is counted
// apart: the open went through, so it tells of a busy moment, not of a failure. A loaded
// machine shows it now and then, as its retries after the first few look only once a tick.
// Every loop ends the driver (exit code 5) once its test is gone (driverlimits.h).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "doorkit/kitstate.h"
#include "doorkit/messages.h"
#include "doorkit/nodes.h"
#include "platform/clock.h"
#include "platform/fakes.h"
#include "platform/files.h"
#include "platform/posixfs.h"
#include "driverlimits.h"

using namespace doorkit;

namespace {

platform::PosixFileSystem& posix = platform::systemfiles();

platform::FakeConsole captured;
drivers::DriverLimits* limits = nullptr;

// Takes the kit's collision notices out of `out`; returns how many there were.
int takecollisions(std::string& out) {
  constexpr std::string_view notice = "\r\nNOPEN COLLISION - File: ";
  int n = 0;
  for (std::string::size_type at = out.find(notice); at != std::string::npos; at = out.find(notice, at)) {
    std::string::size_type end = out.find("\r\n", at + notice.size());
    out.erase(at, end == std::string::npos ? std::string::npos : end + 2 - at);
    ++n;
  }
  return n;
}

// The kit's texts of a failure in `out` (its collision notices taken out first).
int errorsin(const std::string& out) {
  int n = 0;
  for (std::string::size_type at = out.find("Error"); at != std::string::npos;
       at = out.find("Error", at + 1))
    ++n;
  for (std::string::size_type at = out.find("Couldn't"); at != std::string::npos;
       at = out.find("Couldn't", at + 1))
    ++n;
  for (std::string::size_type at = out.find("NOPEN"); at != std::string::npos;
       at = out.find("NOPEN", at + 1))
    ++n;
  return n;
}

bool opennodes(const std::string& ctldir, int nodecount) {
  kitstate.nodehandle =
      platform::openfile(posix, ctldir + "/NODE.DAB", platform::ReadWrite, platform::Share::DenyNone).file;
  kitstate.nodecount = static_cast<uint8_t>(nodecount);
  return kitstate.nodehandle.isopen();
}

int flags(const std::string& ctldir, uint8_t node, uint16_t bit, int count) {
  if (!opennodes(ctldir, node)) return 2;
  int lost = 0;
  bool set = false;
  for (int i = 0; i <= count; ++i) {
    limits->check();
    noderec r;
    loadnode(node, r, true);
    if (((r.flags & bit) != 0) != set) ++lost;
    set = (i == count) ? true : !set;  // the last change leaves the bit set
    if (set) r.flags |= bit;
    else r.flags &= static_cast<uint16_t>(~bit);
    storenode(node, r);
  }
  std::printf("lost=%d errors=%d\n", lost, errorsin(captured.output));
  return 0;
}

std::string payload(int id, int seq) {
  std::string p;
  int len = (id * 37 + seq * 11) % 60;
  for (int i = 0; i < len; ++i) p += static_cast<char>('a' + (id + seq + i) % 26);
  return std::to_string(id) + ":" + std::to_string(seq) + ":" + p + "\n";
}

int append(uint8_t node, int id, int count, int user) {
  for (int seq = 0; seq < count; ++seq) {
    limits->check();
    if (user) sendusermsg(static_cast<uint16_t>(user), payload(id, seq));
    else sendnodemsg(node, payload(id, seq));
    platform::systemclock().sleepms(2);
  }
  int collisions = takecollisions(captured.output);
  std::printf("errors=%d collisions=%d\n", errorsin(captured.output), collisions);
  return 0;
}

int read(uint8_t node, const std::string& stopfile, const std::string& outfile, int user) {
  kitstate.nodeno = node;
  uint16_t flag = user ? noderec::usermsg : noderec::nodemsg;
  std::string shown;
  int reads = 0, errors = 0, collisions = 0;
  auto readonce = [&] {
    captured.output.clear();
    if (user) readusermsgs(static_cast<uint16_t>(user));
    else readnodemsgs();
    collisions += takecollisions(captured.output);
    errors += errorsin(captured.output);
    shown += captured.output;
    ++reads;
  };
  for (;;) {
    limits->check();
    bool last = platform::isordinaryfile(posix, stopfile);
    noderec r;
    loadnode(node, r, false);
    if (r.flags & flag) readonce();
    if (last) break;
    platform::systemclock().sleepms(1);  // a poll, as a door's is, not a spin
  }
  platform::File out = platform::openfile(posix, outfile, platform::WriteOnly | platform::Create |
                                                      platform::Truncate,
                                          platform::Share::DenyNone)
                           .file;
  out.write(shown);
  std::printf("reads=%d errors=%d collisions=%d\n", reads, errors, collisions);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  drivers::DriverLimits runlimits;
  limits = &runlimits;
  kitstate.console = &captured;
  kitstate.files = &posix;
  std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "flags" && argc == 6)
    return flags(argv[2], static_cast<uint8_t>(std::atoi(argv[3])),
                 static_cast<uint16_t>(std::strtoul(argv[4], nullptr, 0)), std::atoi(argv[5]));
  if ((cmd == "append" && (argc == 7 || argc == 8)) || (cmd == "read" && (argc == 7 || argc == 8))) {
    std::string data = std::string(argv[2]) + "/";
    puttext(kitstate.datapath, data);
    uint8_t node = static_cast<uint8_t>(std::atoi(argv[4]));
    if (!opennodes(argv[3], node)) return 2;
    int user = argc == 8 ? std::atoi(argv[7]) : 0;
    if (cmd == "append") return append(node, std::atoi(argv[5]), std::atoi(argv[6]), user);
    return read(node, argv[5], argv[6], user);
  }
  std::fprintf(stderr, "usage: see the head of nodeworker.cpp\n");
  return 2;
}
