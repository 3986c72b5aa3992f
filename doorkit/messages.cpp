#include "doorkit/messages.h"

namespace doorkit {

std::string usermsgpath(uint16_t) { return {}; }
std::string nodemsgpath(uint8_t) { return {}; }
void sendusermsg(uint16_t, std::string_view) {}
void sendnodemsg(uint8_t, std::string_view) {}
void readusermsgs(uint16_t) {}
void readnodemsgs() {}
void pollnode() {}
void pagenode() {}

}  // namespace doorkit
