// The board list's load and save without the screens, for crash and benchmark runs:
//
//   dialdexlist_saver add PHONE     load DIALDEX.DAT (current directory), add one board with this
//                                   phone, save; exit code 0 when done. With DIALDEXLIST_PEAK set
//                                   in the environment, prints the peak resident memory (VmHWM)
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
#include "boardlist/commands.h"
#include "colorcodes/console.h"
#include "platform/files.h"
#include "platform/replace.h"

namespace {

using namespace boardlist;

std::unique_ptr<boardrec> newboard(std::string_view phone, unsigned i) {
  auto b = std::make_unique<boardrec>();
  b->phone = phone;
  b->name = "Board " + std::to_string(i) + " - multi-node, many files, games";
  b->speed = static_cast<uint16_t>(2400 + i % 7 * 4800);
  b->modemtype = "v32bis";
  b->filedby = "Caller " + std::to_string(i % 997);
  b->ext = std::make_unique<boardext>();
  b->ext->shortname = "Board " + std::to_string(i);
  b->ext->diskmb = static_cast<uint16_t>(i % 2000);
  b->ext->nodetotal = 2;
  b->ext->comments[0] = "Excellent multi-node BBS...  Offers chatting with";
  b->ext->comments[1] = "other users, many files, good online games, and active";
  b->ext->comments[2] = "message bases.";
  b->ext->nodes = std::make_unique<boardnode>();
  b->ext->nodes->phone = phone;
  b->ext->nodes->speed = 14400;
  b->ext->nodes->modemtype = "Zoom 14.4 - v32bis";
  b->ext->nodes->next = std::make_unique<boardnode>();
  b->ext->nodes->next->phone = phone;
  b->ext->nodes->next->speed = 2400;
  b->ext->nodes->next->modemtype = "Hayes Compatible";
  return b;
}

std::string phoneof(unsigned i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%010u", i);
  return buf;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::string_view what = argv[1];
  if (what == "add" && argc == 3) {
    loadboards();
    boardstate& st = boards();
    std::unique_ptr<boardrec>* tail = &st.boardlist;
    while (*tail) tail = &(*tail)->next;
    *tail = newboard(argv[2], 0);
    st.changes.push_back({listchange::add, copyboard(**tail)});
    st.listchanged = true;
    saveboards();
    if (std::getenv("DIALDEXLIST_PEAK")) {
      std::ifstream status("/proc/self/status");
      for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) std::fprintf(stderr, "%s\n", line.c_str());
      }
    }
    colorcodes::endprogram(0);
  }
  if (what == "check") {
    platform::OpenResult r =
        platform::openfile(boardfilename, platform::ReadOnly, platform::Share::DenyNone);
    if (!r.file.isopen()) return platform::doserror(r.result.err);
    readoutcome got = readboards(r.file);
    if (got.result == readoutcome::corrupt) return 1;
    if (got.result == readoutcome::badnumber) return badnumbererror;
    if (got.result == readoutcome::ioerror) return platform::doserror(got.err);
    std::printf("%zu\n", countboards(got.list.get()));
    return 0;
  }
  if (what == "seed" && argc == 3) {
    unsigned n = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
    std::unique_ptr<boardrec> list;
    for (unsigned i = n; i-- > 0;) {
      auto b = newboard(phoneof(i), i);
      b->next = std::move(list);
      list = std::move(b);
    }
    return platform::replacefile(boardfilename, formatboards(list.get())) ? 0 : 1;
  }
  return 2;
}
