// Code page 437 on a UTF-8 terminal: the door's bytes 80h-FFh written as the characters they
// show, and a caller's UTF-8 keys read back as code page 437 bytes. Bytes below 80h (text,
// control bytes, ESC sequences) are the same in both.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Appends `in` to `out` with every byte 80h-FFh as the UTF-8 of its code page 437 character.
void cp437toutf8(std::string_view in, std::string& out);

// The code page 437 byte that shows code point cp, or -1 when there is none.
int cp437byte(char32_t cp);

// Turns a caller's UTF-8 into code page 437 keys, one byte at a time. A character that code
// page 437 cannot show, a malformed sequence and a sequence left unfinished for longer than
// partialms are dropped.
class Utf8Keys {
 public:
  static constexpr int64_t partialms = 500;

  // Takes one byte that arrived at nowms (milliseconds, any monotonic origin); appends the
  // key it completes, if any, to keys.
  void feed(unsigned char b, int64_t nowms, std::string& keys);
  // True while a sequence is begun but not finished.
  bool partial() const { return need_ > 0; }

 private:
  void begin(char32_t bits, int more, int64_t nowms);

  char32_t cp_ = 0;
  int need_ = 0;       // continuation bytes still to come
  int length_ = 0;     // bytes of the whole sequence
  int64_t since_ = 0;  // when its first byte came
};

}  // namespace platform
