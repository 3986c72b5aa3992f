// Test support for the board list: a scratch current directory and boards built in one line.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "boardlist/boardlist.h"

namespace boardlist::testing {

// Makes a fresh directory the current one for the test's lifetime; DIALDEX.DAT and its lock
// and temporary files are opened there by bare name.
class scratchdir {
 public:
  scratchdir() {
    char pattern[] = "/tmp/dialdexlist.XXXXXX";
    path_ = ::mkdtemp(pattern);
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
  }
  ~scratchdir() {
    std::filesystem::current_path(old_);
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(path_, ec);
  }
  scratchdir(const scratchdir&) = delete;
  scratchdir& operator=(const scratchdir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_, old_;
};

inline std::string readfile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writefile(const std::filesystem::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline boardrec makeboard(std::string_view phone, std::string_view name = "A BBS",
                          uint16_t speed = 2400, std::string_view filedby = "Ann") {
  boardrec b;
  b.phone = phone;
  b.name = name;
  b.speed = speed;
  b.modemtype = "v32";
  b.filedby = filedby;
  return b;
}

inline boardtable chain(const std::vector<boardrec>& boards) {
  boardtable list;
  for (const boardrec& b : boards) list.append(b);
  return list;
}

// The list's phones (or names) in order.
inline std::vector<std::string> phones(const boardtable& list) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < list.size(); ++i) out.emplace_back(list.phone(i));
  return out;
}
inline std::vector<std::string> names(const boardtable& list) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < list.size(); ++i) out.emplace_back(list.name(i));
  return out;
}

}  // namespace boardlist::testing
