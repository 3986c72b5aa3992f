// A console for fuzz targets that drive the kit's output: it counts what is written and answers
// every key wait with Enter, so each prompt and page pause goes on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/console.h"

class Answering : public platform::Console {
 public:
  void write(std::string_view bytes) override { written += bytes.size(); }
  void flush() override {}
  int readbyte(int64_t) override { return '\r'; }
  bool takectrlc() override { return false; }
  bool closed() const override { return false; }
  bool textmode() const override { return false; }
  std::size_t written = 0;
};
