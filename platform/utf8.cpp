/*
 * Converts between code page 437 and UTF-8 in both directions from one table of the upper 128
 * characters. Two further tables are derived from it at compile time: ready-made UTF-8 indexed by
 * byte for output, and code points sorted for binary search on input. Utf8Keys collects a sequence
 * byte by byte and looks up the finished code point with cp437byte.
 */
#include "platform/utf8.h"

#include <algorithm>
#include <array>

namespace platform {
namespace {

// The characters of code page 437 bytes 80h-FFh.
constexpr std::array<char32_t, 128> highhalf = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// The bytes are not NUL-terminated; len tells how many count.
struct Encoded {
  char bytes[3];
  unsigned char len;
};

// Has only the two-byte and three-byte forms, so cp must lie in 80h-FFFFh, as the table's entries
// do. 00E9h becomes C3 A9, and 2554h becomes E2 95 94.
constexpr Encoded encode(char32_t cp) {
  if (cp < 0x800) {
    return {{static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F)), 0}, 2};
  }
  return {{static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
           static_cast<char>(0x80 | (cp & 0x3F))},
          3};
}

constexpr std::array<Encoded, 128> encodedhigh = [] {
  std::array<Encoded, 128> t{};
  for (std::size_t i = 0; i < t.size(); ++i) t[i] = encode(highhalf[i]);
  return t;
}();

// (code point, byte) sorted by code point, for the way back.
struct Back {
  char32_t cp;
  unsigned char byte;
};
constexpr std::array<Back, 128> backtable = [] {
  std::array<Back, 128> t{};
  // The byte is stored beside its code point because sorting loses the position it came from.
  for (std::size_t i = 0; i < t.size(); ++i) t[i] = {highhalf[i], static_cast<unsigned char>(0x80 + i)};
  std::sort(t.begin(), t.end(), [](const Back& a, const Back& b) { return a.cp < b.cp; });
  return t;
}();

}  // namespace

void cp437toutf8(std::string_view in, std::string& out) {
  // Start of the run of low bytes not yet copied; runs are appended whole, and the last one after
  // the loop.
  std::size_t from = 0;
  for (std::size_t i = 0; i < in.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(in[i]);
    if (c < 0x80) continue;
    out.append(in.data() + from, i - from);
    const Encoded& e = encodedhigh[c - 0x80];
    out.append(e.bytes, e.len);
    from = i + 1;
  }
  out.append(in.data() + from, in.size() - from);
}

int cp437byte(char32_t cp) {
  if (cp < 0x80) return static_cast<int>(cp);
  auto it = std::lower_bound(backtable.begin(), backtable.end(), cp,
                             [](const Back& b, char32_t v) { return b.cp < v; });
  // lower_bound gives the first entry not below cp, which may be another character: 20ACh lands on
  // 2219h, so the result is -1.
  if (it == backtable.end() || it->cp != cp) return -1;
  return it->byte;
}

void Utf8Keys::feed(unsigned char b, int64_t nowms, std::string& keys) {
  // since_ is set by the first byte and not renewed, so the limit covers the whole sequence. A
  // byte that comes too late is then read as a new start.
  if (need_ > 0 && nowms - since_ > partialms) need_ = 0;  // the rest never came
  if (need_ > 0) {
    if ((b & 0xC0) == 0x80) {
      // C3 A9 leaves 3, then 3 << 6 | 29h = E9h, which is byte 82h.
      cp_ = (cp_ << 6) | (b & 0x3F);
      if (--need_ > 0) return;
      // Overlong forms and surrogates are malformed; they have no character.
      bool overlong = (length_ == 2 && cp_ < 0x80) || (length_ == 3 && cp_ < 0x800) ||
                      (length_ == 4 && cp_ < 0x10000);
      bool surrogate = cp_ >= 0xD800 && cp_ <= 0xDFFF;
      // Without the overlong test C0 AF would come out as 2Fh, a slash. Values past 10FFFFh need
      // no test, since the table has none.
      int byte = overlong || surrogate ? -1 : cp437byte(cp_);
      if (byte >= 0) keys += static_cast<char>(byte);
      return;
    }
    need_ = 0;  // broken off: the byte starts afresh
  }
  if (b < 0x80) {
    keys += static_cast<char>(b);
  } else if ((b & 0xE0) == 0xC0) {
    begin(b & 0x1F, 1, nowms);
  } else if ((b & 0xF0) == 0xE0) {
    begin(b & 0x0F, 2, nowms);
  } else if ((b & 0xF8) == 0xF0) {
    begin(b & 0x07, 3, nowms);
  }
  // A stray continuation byte or F8h-FFh is no key.
}

void Utf8Keys::begin(char32_t bits, int more, int64_t nowms) {
  cp_ = bits;
  need_ = more;
  // Kept apart from need_, which has counted down to 0 when the overlong test needs the length.
  length_ = more + 1;
  since_ = nowms;
}

}  // namespace platform
