/*
 * Reads and rewrites the fixed-size records of the node file and turns them into status lines. An
 * update is a locked loadnode, a change to the record, then a storenode for the same node;
 * lockednode carries the right to write from one to the other. Listing walks the nodes with
 * unlocked loads and passes the records to be shown to shownode, which prints the state, then for
 * a node in use the user, activity and rate, and last the flag letters. How much a line tells
 * depends on issysop().
 */
#include "doorkit/nodes.h"

#include <algorithm>
#include <string>

#include "doorkit/kitstate.h"
#include "doorkit/names.h"
#include "doorkit/output.h"
#include "platform/waitlog.h"

namespace doorkit {
namespace {

constexpr int loadattempts = 100;
// Refusals retried at once before the waits between attempts start, and the longest wait.
constexpr int quickretries = 10;
constexpr int longestwaitms = 20;

// The node whose record lock this process holds (0: none). Only one is ever held.
uint8_t lockednode = 0;

// Node numbers count from 1: node 1 is at offset 0, node 2 at 15. The mask keeps the index in 0 to
// 255, so node 0 lands on index 255 rather than on a negative offset.
int64_t recordoffset(uint8_t node) { return static_cast<int64_t>((node - 1) & 0xFF) * noderecsize; }

// Another node's update holds a record for microseconds; the waits grow so that only a lock
// held for well over a second makes all attempts fail.
void waitbeforeretry(int refusals) {
  if (refusals <= quickretries) return;
  // Refusal 11 waits 1 ms, refusal 12 waits 2 ms, and from refusal 30 on each wait is 20 ms. A
  // load refused all 100 times asks for 1590 ms of sleep in total.
  kitclock().sleepms(std::min(refusals - quickretries, longestwaitms));
}

// How long this load waited for another node's hold on the record, for the wait log.
void notewaited(uint8_t node, int64_t since, bool gaveup) {
  std::string what = "NODE.DAB record " + std::to_string(node);
  if (gaveup) what += " gave up";
  platform::notewait(what, kitclock().monotonicms() - since);
}

}  // namespace

noderec decodenoderec(const std::array<unsigned char, noderecsize>& b) {
  noderec r;
  r.state = b[0];
  r.errcount = b[1];
  r.activity = b[2];
  // Low byte first: the bytes 2C 01 give 0x012C, which is 300.
  r.nodeuser = static_cast<uint16_t>(b[3] | b[4] << 8);
  r.rate = static_cast<uint16_t>(b[5] | b[6] << 8);
  r.flags = static_cast<uint16_t>(b[7] | b[8] << 8);
  r.detail = static_cast<uint16_t>(b[9] | b[10] << 8);
  // Each byte is widened to unsigned before its shift; a plain byte would be promoted to int,
  // where a value of 128 or more shifted by 24 reaches the sign bit.
  r.detail2 = static_cast<uint32_t>(b[11]) | static_cast<uint32_t>(b[12]) << 8 |
              static_cast<uint32_t>(b[13]) << 16 | static_cast<uint32_t>(b[14]) << 24;
  return r;
}

std::array<unsigned char, noderecsize> encodenoderec(const noderec& r) {
  auto lo = [](unsigned v) { return static_cast<unsigned char>(v & 0xFF); };
  // The order here must mirror the indexes in decodenoderec, since the position in this list is
  // the only thing that places a field in the file.
  return {r.state, r.errcount, r.activity, lo(r.nodeuser), lo(r.nodeuser >> 8), lo(r.rate),
          lo(r.rate >> 8), lo(r.flags), lo(r.flags >> 8), lo(r.detail), lo(r.detail >> 8),
          lo(r.detail2), lo(r.detail2 >> 8), lo(r.detail2 >> 16), lo(r.detail2 >> 24)};
}

// Assigns rec only after a successful read, so when all attempts fail it still holds what the
// caller passed in. Without host services it becomes a default record and no lock is taken.
void loadnode(uint8_t node, noderec& rec, bool lock) {
  if (kitstate.nohostservices) {
    rec = noderec{};
    return;
  }
  platform::File& f = kitstate.nodehandle;
  int64_t offset = recordoffset(node);
  std::array<unsigned char, noderecsize> bytes{};
  int refusals = 0;
  int64_t firstrefusal = 0;
  for (int attempt = 0; attempt < loadattempts; ++attempt) {
    // A read without the lock still takes it for the moment of the read, so it never sees a
    // record that another node is halfway through writing.
    if (!f.trylockregion(offset, noderecsize)) {
      // Only the first refusal sets the start time, so the logged wait spans the whole struggle
      // for the lock. After the last attempt there is no sleep, as no further try would follow it.
      if (refusals++ == 0) firstrefusal = kitclock().monotonicms();
      if (attempt + 1 < loadattempts) waitbeforeretry(refusals);
      continue;
    }
    bool ok = f.readat(offset, bytes).ok();
    // A failed read gives the lock back even when the caller asked to keep it, because the next
    // attempt takes it again from the start.
    if (!ok || !lock) f.unlockregion(offset, noderecsize);
    if (ok) {
      rec = decodenoderec(bytes);
      // Set only once the record has been both locked and read, which is what storenode relies on
      // before it writes.
      if (lock) lockednode = node;
      if (refusals > 0) notewaited(node, firstrefusal, false);
      return;
    }
  }
  // Attempts that failed in the read alone are not waits for another node, so they show the error
  // below but log nothing.
  if (refusals > 0) notewaited(node, firstrefusal, true);
  printerror("\a" "Error unlocking and reading NODE.DAB\r\n");
}

void storenode(uint8_t node, noderec rec) {
  platform::File& f = kitstate.nodehandle;
  int64_t offset = recordoffset(node);
  // Without the lock (the locked load failed) the record may be another node's half-done
  // update or stale: writing it could undo that node's change, so nothing is written.
  if (lockednode != node || kitstate.nohostservices) return;
  // One locked load pays for one store: a second store without a new load returns above. Cleared
  // before the write so that a failed write leaves no claim behind, as the region is unlocked
  // either way.
  lockednode = 0;
  bool ok = f.writeat(offset, encodenoderec(rec)).ok();
  f.unlockregion(offset, noderecsize);
  if (!ok) printerror("\a" "Error writing NODE.DAB for node %u\r\n", static_cast<unsigned>(node));
}

namespace {

// The activity whose status line ends with an estimated time of arrival.
constexpr uint8_t downloading = 11;

// The meaning of detail depends on the activity: a program number, a chat channel, a node, a
// device or, for a download, the arrival time that showinuse adds after the rate.
void showactivity(const noderec& r) {
  switch (r.activity) {
    case 0: emitcoded("at main menu"); break;
    case 1: emitcoded("reading messages"); break;
    case 2: emitcoded("reading mail"); break;
    case 3: emitcoded("sending mail"); break;
    case 4: emitcoded("reading text files"); break;
    case 5: emitcoded("reading sent mail"); break;
    case 6: emitcoded("posting message"); break;
    case 7: emitcoded("posting auto-message"); break;
    case 8:
      if (r.detail == 0) {
        emitcoded("at external program menu");
      } else {
        emitcoded("running ");
        const auto& names = kitstate.prognames;
        // Program numbers count from 1, with 0 meaning the menu. A number beyond the count or the
        // table, or one whose name is empty, falls back to the general wording instead of indexing
        // out of range.
        bool known = r.detail <= kitstate.progcount && r.detail <= names.size() &&
                     !names[r.detail - 1].empty();
        emitcoded(known ? std::string_view(names[r.detail - 1]) : "external program");
      }
      break;
    case 9: emitcoded("changing defaults"); break;
    case 10: emitcoded("at transfer menu"); break;
    case 11: emitcoded("downloading"); break;
    case 12: emitcoded("uploading"); break;
    case 13: emitcoded("transferring bidirectional"); break;
    case 14: emitcoded("listing files"); break;
    case 15: emitcoded("logging on"); break;
    case 16: printcoded("in local chat with %s", shownname(kitstate.opname.data()).c_str()); break;
    case 17:
      if (r.detail == 0) {
        emitcoded("in multinode global chat channel");
      } else {
        // The low byte is the channel and any of bits 8 to 12 adds the star: 0x0105 shows as
        // channel 5 followed by "*".
        printcoded("in multinode chat channel %d", r.detail & 0xFF);
        if (r.detail & 0x1F00) emitcoded("*");
      }
      break;
    case 18: printcoded("chatting with %s", shownname(kitstate.chatname.data()).c_str()); break;
    case 19: emitcoded("in chat section"); break;
    case 20: emitcoded("performing sysop activities"); break;
    case 21: emitcoded("transferring QWK packet"); break;
    case 22: printcoded("in private chat with node %u", static_cast<unsigned>(r.detail)); break;
    case 23: printcoded("paging node %u for private chat", static_cast<unsigned>(r.detail)); break;
    case 24: printcoded("retrieving from device #%d", static_cast<int>(r.detail)); break;
    default: printcoded("%u", static_cast<unsigned>(r.activity)); break;
  }
}

// An estimated time of arrival, `detail` minutes after midnight, on the 12-hour clock.
void showeta(uint16_t minutes) {
  // The remainder by 24 folds times past midnight into the next day: 1500 minutes is hour 25,
  // shown as 01:00 am. Hours 0 and 12 both show as 12, so 0 gives 12:00 am and 750 gives 12:30 pm.
  int hours = minutes / 60 % 24;
  const char* half = hours >= 12 ? "pm" : "am";
  int shown = hours % 12 == 0 ? 12 : hours % 12;
  printcoded(" ETA %02d:%02d %s", shown, minutes % 60, half);
}

void showrate(uint32_t rate) {
  if (rate == 0) emitcoded(" locally");
  else printcoded(" at %ubps", static_cast<unsigned>(rate));
}

void showinuse(const noderec& r, namelist& names) {
  setcolour(colourlightgreen);
  // Sysops see the name even with the flag set. For others the name file is not consulted at all,
  // and the text is the one a failed lookup gives.
  if ((r.flags & noderec::anonymous) && !issysop()) emitcoded("UNKNOWN USER");
  else emitcoded(shownname(names.name(r.nodeuser)));
  setcolour(colourgreen);
  emitcoded(" ");
  showactivity(r);
  showrate(r.rate);
  if (r.activity == downloading) showeta(r.detail);
}

void showstate(const noderec& r, namelist& names) {
  switch (r.state) {
    case 0: emitcoded("Waiting for call"); break;
    case 1: emitcoded("At logon prompt"); break;
    case 2:
      setcolour(colourlightgreen);
      emitcoded("New user");
      setcolour(colourgreen);
      emitcoded(" applying for access ");
      if (r.rate == 0) emitcoded("Locally");
      else printcoded("at %ubps", static_cast<unsigned>(r.rate));
      break;
    case noderec::stateinuse: showinuse(r, names); break;
    // To anyone but a sysop this reads exactly like state 0.
    case noderec::statehidden:
      if (issysop()) showinuse(r, names);
      else emitcoded("Waiting for call");
      break;
    case 5: emitcoded("Offline"); break;
    case 6: emitcoded("Networking"); break;
    case 7: emitcoded("Waiting for all nodes to become inactive"); break;
    case 8: emitcoded("Running external event"); break;
    case 9:
      printcoded("Waiting for node %d to finish external event", static_cast<int>(r.detail));
      break;
    default: break;
  }
}

void showflaglists(const noderec& r) {
  using n = noderec;
  const uint16_t f = r.flags;
  // Tests the same bits as the letters below, so an empty pair of brackets is never printed. The
  // two message bits share one letter: flags 0x0818 give " (MP)".
  if (f & (n::shownA | n::shownL | n::usermsg | n::nodemsg | n::nopage)) {
    std::string list = " (";
    if (f & n::shownA) list += 'A';
    if (f & n::shownL) list += 'L';
    if (f & (n::usermsg | n::nodemsg)) list += 'M';
    if (f & n::nopage) list += 'P';
    emitcoded(list + ")");
  }
  if (!issysop()) return;
  // The letter Q comes from the state, not from a flag, so it has to be part of the condition for
  // opening the list.
  const bool hidden = r.state == n::statehidden;
  if ((f & (n::anonymous | n::interrupt | n::shownR | n::shownU | n::shownE | n::shownD)) || hidden) {
    std::string list = " [";
    if (f & n::anonymous) list += 'A';
    if (f & n::interrupt) list += 'I';
    if (f & n::shownR) list += 'R';
    if (f & n::shownU) list += 'U';
    if (hidden) list += 'Q';
    if (f & n::shownE) list += 'E';
    if (f & n::shownD) list += 'D';
    emitcoded(list + "]");
  }
  if (r.errcount != 0) {
    setcolour(attrblink | colourlightred);
    printcoded(" %d error%s", static_cast<int>(r.errcount), r.errcount >= 2 ? "s" : "");
  }
}

// This node's line as the drop file tells it, on a board without NODE.DAB.
void showownnode() {
  setcolour(colourwhite);
  printcoded("Node %2d: ", static_cast<int>(kitstate.nodeno));
  setcolour(colourlightgreen);
  emitcoded(shownname(textof(kitstate.callername)));
  setcolour(colourgreen);
  emitcoded(" running external program");
  showrate(kitstate.baud);
  emitchar('\n');
}

}  // namespace

void shownode(uint8_t node, noderec rec, namelist& names) {
  setcolour(colourwhite);
  printcoded("Node %2d: ", static_cast<int>(node));
  setcolour(colourgreen);
  showstate(rec, names);
  showflaglists(rec);
  emitchar('\n');
}

// For a single line; a caller showing several nodes should pass its own list to the other
// overload, since this one starts with an unopened name file on each call.
void shownode(uint8_t node, noderec rec) {
  namelist names;
  shownode(node, rec, names);
}

int listnodes(int includeself) {
  emitchar('\n');
  if (kitstate.nohostservices) {
    if (includeself) showownnode();
    return 0;
  }
  namelist names;  // one open of NAME.DAT for the whole list
  int count = 0;
  // The counter is an int because a uint8_t would wrap from 255 to 0 and never end the loop when
  // nodecount is 255.
  for (int n = 1; n <= kitstate.nodecount; ++n) {
    uint8_t node = static_cast<uint8_t>(n);
    // Fresh on every pass: if the load fails, the state stays 0 and another node is skipped,
    // instead of being listed with its predecessor's data.
    noderec rec;
    loadnode(node, rec, false);
    // This node's line is shown whatever its state, and it is never counted or made lastnode.
    if (node == kitstate.nodeno) {
      if (includeself) shownode(node, rec, names);
      continue;
    }
    if (rec.state == noderec::stateinuse || (rec.state == noderec::statehidden && issysop())) {
      shownode(node, rec, names);
      // Filled only while it is 0, so it takes the first node listed and an earlier choice is
      // kept.
      if (kitstate.lastnode == 0) kitstate.lastnode = node;
      ++count;
    }
  }
  // Can follow this node's own line, since that one is not in the count.
  if (count == 0) emitcoded("\x01" "nNo other active nodes.\r\n");
  return count;
}

}  // namespace doorkit
