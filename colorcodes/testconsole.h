// Test support: a scripted console attached to the screen layer, and program ends that unwind
// to the test instead of leaving the process.
#pragma once

#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <string>
#include <string_view>

#include "colorcodes/colorcodes.h"
#include "colorcodes/colorsfile.h"
#include "platform/fakes.h"
#include "platform/signals.h"

namespace colorcodes::testing {

// Thrown by endprogram while a testconsole is alive.
struct programend {
  int code;
};

// Attaches a fake console with the default colours loaded; input ends after the scripted keys.
class testconsole {
 public:
  testconsole() {
    platform::resetsignalsfortest();
    fake.closeatend = true;
    attachconsole(fake, clock);
    setendhook([](int code) { throw programend{code}; });
    setcallergone(nullptr);
    parsecolours(defaultcolours(), colourslots());
  }
  ~testconsole() {
    setendhook(nullptr);
    setcallergone(nullptr);
    platform::resetsignalsfortest();
  }
  testconsole(const testconsole&) = delete;
  testconsole& operator=(const testconsole&) = delete;

  void type(std::string_view keys) { fake.type(keys); }
  std::string output() { return fake.takeoutput(); }

  platform::FakeClock clock;
  platform::FakeConsole fake{&clock};
};

// The default sequence of a slot letter, for building expected output.
inline std::string slot(char letter) {
  const colourslot& s = colourslots()[static_cast<std::size_t>(letter - 'A')];
  return ansisequence(s.attr, s.back);
}

// Output with every ESC "[" ... final-byte sequence removed: what the caller reads.
inline std::string visible(std::string_view out) {
  std::string text;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '\x1B' && i + 1 < out.size() && out[i + 1] == '[') {
      i += 2;
      while (i < out.size() && !(out[i] >= '@' && out[i] <= '~')) ++i;
      continue;
    }
    text += out[i];
  }
  return text;
}

// A fresh, private current directory for the life of the object, as Dialdex runs in the node's
// directory; removed afterwards.
class scratchdirectory {
 public:
  scratchdirectory() : old_(std::filesystem::current_path()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "dialdextestXXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::filesystem::filesystem_error("mkdtemp", std::error_code(errno, std::generic_category()));
    }
    dir_ = pattern;
    std::filesystem::current_path(dir_);
  }
  ~scratchdirectory() {
    std::error_code ignored;
    std::filesystem::current_path(old_, ignored);
    std::filesystem::remove_all(dir_, ignored);
  }
  scratchdirectory(const scratchdirectory&) = delete;
  scratchdirectory& operator=(const scratchdirectory&) = delete;

 private:
  std::filesystem::path old_, dir_;
};

// Runs f and returns the exit code it ended the program with, or -1 when it returned.
template <typename F>
int exitcodeof(F&& f) {
  try {
    f();
  } catch (const programend& end) {
    return end.code;
  }
  return -1;
}

}  // namespace colorcodes::testing
