#include "doorkit/nodes.h"

namespace doorkit {

noderec decodenoderec(const std::array<unsigned char, noderecsize>& b) {
  noderec r;
  r.state = b[0];
  r.errcount = b[1];
  r.activity = b[2];
  r.nodeuser = static_cast<uint16_t>(b[3] | b[4] << 8);
  r.rate = static_cast<uint16_t>(b[5] | b[6] << 8);
  r.flags = static_cast<uint16_t>(b[7] | b[8] << 8);
  r.detail = static_cast<uint16_t>(b[9] | b[10] << 8);
  r.detail2 = static_cast<uint32_t>(b[11]) | static_cast<uint32_t>(b[12]) << 8 |
              static_cast<uint32_t>(b[13]) << 16 | static_cast<uint32_t>(b[14]) << 24;
  return r;
}

std::array<unsigned char, noderecsize> encodenoderec(const noderec& r) {
  auto lo = [](unsigned v) { return static_cast<unsigned char>(v & 0xFF); };
  return {r.state, r.errcount, r.activity, lo(r.nodeuser), lo(r.nodeuser >> 8), lo(r.rate),
          lo(r.rate >> 8), lo(r.flags), lo(r.flags >> 8), lo(r.detail), lo(r.detail >> 8),
          lo(r.detail2), lo(r.detail2 >> 8), lo(r.detail2 >> 16), lo(r.detail2 >> 24)};
}

void loadnode(uint8_t, noderec&, bool) {}
void storenode(uint8_t, noderec) {}
void shownode(uint8_t, noderec) {}
int listnodes(int) { return 0; }

}  // namespace doorkit
