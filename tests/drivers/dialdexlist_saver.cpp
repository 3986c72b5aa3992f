// The board list's load and save without the screens, for crash and benchmark runs:
//
//   dialdexlist_saver add PHONE     load DIALDEX.DAT (current directory), add one board with this
//                                   phone, save; exit code 0 when done. With DIALDEXLIST_PEAK set
//                                   in the environment, prints the peak resident memory (VmHWM)
//   dialdexlist_saver sort KEY      load DIALDEX.DAT, sort it by KEY (A, B or C: number, name,
//                                   speed; lower case for Reverse), save; DIALDEXLIST_PEAK as above
//   dialdexlist_saver check         read DIALDEX.DAT; print the number of boards (exit code 0),
//                                   or exit with the reader's error (1 damaged, else the number)
//   dialdexlist_saver seed N        write a DIALDEX.DAT of N boards like the built-in one
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "boardlist/boardfile.h"
#include "boardlist/boardlist.h"
#include "boardlist/boardsave.h"
#include "boardlist/sort.h"
#include "colorcodes/console.h"
#include "platform/doserrors.h"
#include "platform/files.h"
#include "platform/posixfs.h"
#include "platform/replace.h"

namespace {

platform::PosixFileSystem& posix = platform::systemfiles();

using namespace boardlist;

boardrec newboard(std::string_view phone, unsigned i) {
  boardrec b;
  b.phone = phone;
  b.name = "Board " + std::to_string(i) + " - multi-node, many files, games";
  b.speed = static_cast<uint16_t>(2400 + i % 7 * 4800);
  b.modemtype = "v32bis";
  b.filedby = "Caller " + std::to_string(i % 997);
  boardext& ext = b.ext.emplace();
  ext.shortname = "Board " + std::to_string(i);
  ext.diskmb = static_cast<uint16_t>(i % 2000);
  ext.nodetotal = 2;
  ext.comments[0] = "Excellent multi-node BBS...  Offers chatting with";
  ext.comments[1] = "other users, many files, good online games, and active";
  ext.comments[2] = "message bases.";
  ext.nodes.resize(2);
  ext.nodes[0].phone = phone;
  ext.nodes[0].speed = 14400;
  ext.nodes[0].modemtype = "Zoom 14.4 - v32bis";
  ext.nodes[1].phone = phone;
  ext.nodes[1].speed = 2400;
  ext.nodes[1].modemtype = "Hayes Compatible";
  return b;
}

// With DIALDEXLIST_PEAK set, the peak resident memory (VmHWM) on standard error.
void reportpeak() {
  if (!std::getenv("DIALDEXLIST_PEAK")) return;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) std::fprintf(stderr, "%s\n", line.c_str());
  }
}

std::string phoneof(unsigned i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%010u", i);
  return buf;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  boards().files = &posix;
  std::string_view what = argv[1];
  if (what == "add" && argc == 3) {
    loadboards();
    boardstate& st = boards();
    std::string lines = boardlines(newboard(argv[2], 0));
    st.boardlist.append(lines);
    st.changes.push_back({listchange::add, lines});
    st.listchanged = true;
    saveboards();
    reportpeak();
    colorcodes::endprogram(0);
  }
  if (what == "sort" && argc == 3) {
    char letter = argv[2][0];
    bool forward = letter >= 'A' && letter <= 'C';
    auto key = static_cast<sortkey>(forward ? letter : letter - 'a' + 'A');
    loadboards();
    boardstate& st = boards();
    sortlist(st.boardlist, key, forward);
    st.changes.push_back({listchange::sort, {}, key, forward});
    st.listchanged = true;
    saveboards();
    reportpeak();
    colorcodes::endprogram(0);
  }
  if (what == "check") {
    platform::OpenResult r =
        platform::openfile(posix, boardfilename, platform::ReadOnly, platform::Share::DenyNone);
    if (!r.file.isopen()) return platform::doserror(r.result.err);
    readoutcome got = readboards(r.file);
    if (got.result == readoutcome::corrupt) return 1;
    if (got.result == readoutcome::badnumber) return platform::dos::badnumeric;
    if (got.result == readoutcome::ioerror) return platform::doserror(got.err);
    std::printf("%zu\n", got.list.size());
    return 0;
  }
  if (what == "seed" && argc == 3) {
    unsigned n = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
    boardtable list;
    for (unsigned i = 0; i < n; ++i) list.append(newboard(phoneof(i), i));
    return platform::replacefile(posix, boardfilename, formatboards(list)) ? 0 : 1;
  }
  return 2;
}
