// Short messages between users and nodes: the MSGS\####.MSG (user) and MSGS\N###.MSG (node)
// files, the flags that announce them in the node records, and the send-a-message dialogue.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace doorkit {

// File names of a user's and a node's message file under the data directory.
std::string usermsgpath(uint16_t user);
std::string nodemsgpath(uint8_t node);

// Appends text to the user's file and raises usermsg on every node the user is on.
void sendusermsg(uint16_t user, std::string_view text);
// Appends text to the node's file and raises nodemsg on it when it is in use.
void sendnodemsg(uint8_t node, std::string_view text);
// Shows and empties this user's waiting messages; lowers usermsg on this node.
void readusermsgs(uint16_t user);
// Lowers nodemsg on this node, then shows and empties this node's waiting messages.
void readnodemsgs();
// Acts on this node's record: shows waiting messages, honours an interrupt request.
void pollnode();
// The dialogue that sends a one-line message to one node or to all nodes.
void pagenode();

}  // namespace doorkit
