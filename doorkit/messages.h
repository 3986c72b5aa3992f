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

// On a board without the host's files (kitstate.nohostservices) every message for a user is
// appended to this file in the current directory (the voting directory), in the bytes the
// user's message file would get, for a sysop to read there.
inline constexpr std::string_view mailboxname = "MAILBOX.MSG";

// Appends text to the user's file and raises usermsg on every node the user is on; on a board
// without the host's files, appends it to the mailbox. With `durable` the text is flushed to
// storage before this returns. False when it was not sent (the caller has been shown why): the
// file then holds no part of it.
bool sendusermsg(uint16_t user, std::string_view text, bool durable = false);
// What waits for the user now (in the mailbox, on a board without the host's files), without
// taking it (empty when there is no file). False when it cannot be read, or holds more than a
// reader takes.
bool peekusermsgs(uint16_t user, std::string& text);
// Appends text to the node's file and raises nodemsg on it when it is in use.
void sendnodemsg(uint8_t node, std::string_view text);
// Shows and empties this user's waiting messages; lowers usermsg on this node.
void readusermsgs(uint16_t user);
// Lowers nodemsg on this node, then shows and empties this node's waiting messages.
void readnodemsgs();
// Acts on this node's record: shows waiting messages, honours an interrupt request.
void pollnode();
// The dialogue that sends a one-line message to one node or to all nodes. On a board without
// the host's files the first one of a run says that there is no paging, and the others do
// nothing.
void pagenode();

}  // namespace doorkit
