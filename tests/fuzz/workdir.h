// The work directory of a fuzz target that works on files by bare name, as the doors open them:
// a directory of its own on tmpfs where there is one (flushing a file costs nothing there),
// removed at a normal exit; after a crash it stays, with the crash input in it.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

// Enters the work directory (made on first use, named after `prefix`) for one input; the
// destructor goes back, so that libFuzzer finds its corpus and artifacts where it was started.
class inworkdir {
 public:
  explicit inworkdir(const char* prefix) {
    namespace fs = std::filesystem;
    static char dir[256];  // no destructor: still there when the exit handler runs
    back_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir[0] == '\0') {
      std::string base = fs::is_directory("/dev/shm") ? "/dev/shm" : fs::temp_directory_path().string();
      std::snprintf(dir, sizeof dir, "%s/%s-XXXXXX", base.c_str(), prefix);
      if (!mkdtemp(dir)) std::abort();
      std::atexit([] {
        std::error_code ec;
        fs::remove_all(dir, ec);
      });
    }
    if (back_ < 0 || chdir(dir) != 0) std::abort();
  }
  ~inworkdir() {
    if (fchdir(back_) != 0) std::abort();
    ::close(back_);
  }
  inworkdir(const inworkdir&) = delete;
  inworkdir& operator=(const inworkdir&) = delete;

 private:
  int back_ = -1;
};
