// Test support: a scratch board directory with NODE.DAB, USER\NAME.DAT and MSGS\, wired into
// the kit state the way kitstart leaves it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "doorkit/kitstate.h"
#include "doorkit/nodes.h"
#include "platform/files.h"

namespace doorkit::testing {

class HostDir {
 public:
  HostDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kitrestXXXXXX").string();
    root = mkdtemp(tmpl.data());
    std::filesystem::create_directories(root / "USER");
    std::filesystem::create_directories(root / "MSGS");
    std::string dir = root.string() + "/";
    puttext(kitstate.ctlpath, dir);
    puttext(kitstate.datapath, dir);
  }
  ~HostDir() {
    kitstate.nodehandle.close();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }

  // Writes NODE.DAB with these records and opens it for the kit (deny-none, read-write).
  void nodes(const std::vector<noderec>& recs) {
    kitstate.nodehandle.close();
    std::string bytes;
    for (const noderec& r : recs) {
      auto b = encodenoderec(r);
      bytes.append(reinterpret_cast<const char*>(b.data()), b.size());
    }
    writefile("NODE.DAB", bytes);
    kitstate.nodehandle =
        platform::openfile(kitfiles(), path("NODE.DAB"), platform::ReadWrite, platform::Share::DenyNone).file;
    kitstate.nodecount = static_cast<uint8_t>(recs.size());
  }

  noderec node(int n) {
    std::string all = readfile("NODE.DAB");
    std::array<unsigned char, noderecsize> b{};
    for (int i = 0; i < noderecsize; ++i) b[i] = static_cast<unsigned char>(all.at((n - 1) * 15 + i));
    return decodenoderec(b);
  }

  // USER\NAME.DAT with records of the given width; names shorter than it end with ETX.
  void names(std::initializer_list<std::string> list, int width = 25) {
    std::string bytes;
    for (const std::string& name : list) {
      std::string rec = name.substr(0, static_cast<size_t>(width));
      if (rec.size() < static_cast<size_t>(width)) rec.resize(static_cast<size_t>(width), '\x03');
      bytes += rec + "\r\n";
    }
    writefile("USER/NAME.DAT", bytes);
    kitstate.namewidth = static_cast<uint8_t>(width);
  }

  std::string path(const std::string& rel) const { return (root / rel).string(); }

  void writefile(const std::string& rel, const std::string& bytes) const {
    std::ofstream(path(rel), std::ios::binary | std::ios::trunc) << bytes;
  }
  std::string readfile(const std::string& rel) const {
    std::ifstream in(path(rel), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool exists(const std::string& rel) const { return std::filesystem::exists(path(rel)); }

  std::filesystem::path root;
};

// A record of a node in use by `user`.
inline noderec inuse(uint16_t user, uint8_t activity = 0, uint16_t flags = 0, uint8_t state = 3) {
  noderec r;
  r.state = state;
  r.activity = activity;
  r.nodeuser = user;
  r.rate = 2400;
  r.flags = flags;
  return r;
}

}  // namespace doorkit::testing
