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

inline std::unique_ptr<boardrec> makeboard(std::string_view phone, std::string_view name = "A BBS",
                                           uint16_t speed = 2400, std::string_view filedby = "Ann") {
  auto b = std::make_unique<boardrec>();
  b->phone = phone;
  b->name = name;
  b->speed = speed;
  b->modemtype = "v32";
  b->filedby = filedby;
  return b;
}

inline std::unique_ptr<boardrec> chain(std::vector<std::unique_ptr<boardrec>> boards) {
  std::unique_ptr<boardrec> head;
  for (auto it = boards.rbegin(); it != boards.rend(); ++it) {
    (*it)->next = std::move(head);
    head = std::move(*it);
  }
  return head;
}

// The list's phones (or names) in order.
inline std::vector<std::string> phones(const boardrec* list) {
  std::vector<std::string> out;
  for (; list; list = list->next.get()) out.emplace_back(list->phone.view());
  return out;
}
inline std::vector<std::string> names(const boardrec* list) {
  std::vector<std::string> out;
  for (; list; list = list->next.get()) out.emplace_back(list->name.view());
  return out;
}

}  // namespace boardlist::testing
