#include "platform/eventlog.h"
#include "boardlist/adddelete.h"

#include <string>

#include "boardlist/boardlist.h"
#include "boardlist/caller.h"
#include "boardlist/fields.h"
#include "boardlist/listview.h"
#include "colorcodes/colorcodes.h"
#include "colorcodes/console.h"

namespace boardlist {

namespace {

using colorcodes::crlf;
using colorcodes::putcoded;
using colorcodes::putcodedln;

constexpr std::string_view mark = "\xAF ";

void prompt() { putcoded(mark); }

void twice() {
  crlf();
  crlf();
}

// Asks again until the answer fits the uint8_t it is returned in, from 1 to 255. Without the upper
// limit an answer of 300 would be cut to 44.
uint8_t asknodetotal() {
  for (;;) {
    twice();
    putcodedln("Enter the number of nodes the BBS has.  No less than one.  If the nodes share");
    putcodedln("a phone number, and have the same baud rate, specify them as one node.");
    prompt();
    uint16_t total = inputnumber();
    twice();
    if (total >= 1 && total <= 255) return static_cast<uint8_t>(total);
    if (total == 0) {
      putcodedln("~JYa, and how DID you manage to call this board?!?~B");
    } else {
      putcodedln("~JToo many nodes.  If your board really has that many, I doubt they have separate");
      putcodedln("phone numbers.  If this is the case, specify ONE node.~B");
    }
  }
}

// n only numbers the heading. The phone number is not looked up in the list, so a node may repeat
// the board's own number.
boardnode asknode(unsigned n) {
  boardnode node;
  putcodedln("Data for Node ~A#" + numtext(static_cast<int32_t>(n)) + "~B:");
  crlf();
  putcodedln("Enter the phone number for this node.");
  prompt();
  node.phone = inputphone();
  twice();
  putcodedln("Enter the maximum speed of the node.");
  prompt();
  node.speed = inputnumber();
  twice();
  putcodedln("Enter information about the type of modem handling the node.");
  prompt();
  node.modemtype = inputtext(nodemodemmax);
  twice();
  return node;
}

boardext askext() {
  boardext ext;
  putcodedln("Enter the name of the BBS ~AWITHOUT~B any comments.  30 Characters maximum.");
  prompt();
  ext.shortname = inputtext(shortnamemax);
  twice();
  putcodedln("Enter the Hard Drive capacity of the BBS.  If you do not know, use 0.");
  // The unit is printed first, then the cursor goes back 8 of the 10 columns, to just after the
  // mark and one space. That leaves 6 columns for the number before MB.
  putcoded("\xAF       MB");
  colorcodes::cursorleft(8);
  ext.diskmb = inputnumber();
  ext.nodetotal = asknodetotal();
  putcodedln("Now you can make comments or state additional information about the BBS.  You");
  putcodedln("will have three lines.");
  // An empty comment does not end the loop; the caller is always asked for all three.
  for (int i = 0; i < 3; ++i) {
    putcoded(numtext(i + 1) + std::string(mark));
    ext.comments[i] = inputtext(commentmax);
    crlf();
  }
  crlf();
  putcodedln("Now you will be entering data for the nodes you specified.");
  crlf();
  // The counter is wider than nodetotal: a uint8_t would wrap from 255 to 0 and never get past a
  // total of 255.
  for (unsigned n = 1; n <= ext.nodetotal; ++n) ext.nodes.push_back(asknode(n));
  return ext;
}

}  // namespace

// Enter counts as no, like every key but Y, which fits the capital N in the prompts. The calling
// code prints the Yes or No.
bool askyes() {
  unsigned char key = colorcodes::fetchanswer();
  return key == 'Y' || key == 'y';
}

void addboard() {
  boardstate& st = boards();
  putcodedln("~AAdd~B");
  crlf();
  putcoded("Are you sure you want to add a BBS to the list?  [~Ay~B/~AN~B] ");
  if (!askyes()) {
    putcoded("~ANo~B");
    crlf();
    return;
  }
  putcodedln("~AYes~B");
  crlf();
  putcodedln("You will need to answer a few questions about the BBS...");
  crlf();
  boardrec board;

  putcodedln("What is the phone number of the BBS?  If the BBS is multi-line, please enter");
  putcodedln("the number of the first node.");
  prompt();
  board.phone = inputphone();
  twice();
  if (findboard(st.boardlist, board.phone) < st.boardlist.size()) {
    putcodedln("~JHey!  Another board is already using that number!~B");
    crlf();
    return;
  }

  putcodedln("Enter BBS name and comments.  Be sure to include BBS software.  50 characters");
  putcodedln("maximum.");
  prompt();
  board.name = inputtext(namemax);
  twice();
  putcodedln("Enter the Maximum speed for the BBS.  If the BBS is multi-line, please enter");
  putcodedln("the maximum speed for the phone number you used above.");
  prompt();
  board.speed = inputnumber();
  twice();
  putcodedln("Enter modem type information, such as, \"v32bis.\"  6 characters maximum.");
  prompt();
  board.modemtype = inputtext(modemmax);
  board.filedby = caller().callername;
  twice();

  putcoded("Do you wish to file an extended description?  [~Ay~B/~AN~B] ");
  if (askyes()) {
    putcodedln("~AYes~B");
    crlf();
    board.ext = askext();
  } else {
    putcodedln("~ANo~B");
  }

  putcoded("~AAre you sure you want to add this board to the list?~B  [~Ay~B/~AN~B] ");
  if (askyes()) {
    // The change counts from the key on: a caller gone during the echo keeps it.
    std::string lines = boardlines(board);
    st.boardlist.append(lines);
    st.changes.push_back(listchange{listchange::add, std::move(lines)});
    st.listchanged = true;
    platform::logevent("board-added", {{"phone", board.phone.view()}, {"board", board.name.view()}});
    putcodedln("~AYes~B");
  } else {
    putcodedln("~ANo~B");
  }
  crlf();
}

void deleteboard() {
  boardstate& st = boards();
  putcodedln("~JDelete~B");
  crlf();
  putcoded("Are you sure you want to delete a board?  [~Ay~B/~AN~B] ");
  if (!askyes()) {
    putcodedln("~ANo~B");
    crlf();
    return;
  }
  putcodedln("~AYes~B");
  crlf();
  putcoded("Enter the phone number of the board you wish to remove:  ");
  std::string phone = inputphone();
  twice();
  if (phone == builtinphone) {
    putcodedln("~JGray Harbor BBS cannot be removed from the list.~B");
    return;
  }
  std::size_t at = findboard(st.boardlist, phone);
  if (at == st.boardlist.size()) {
    putcodedln("~JNo record of that BBS here.~B");
    return;
  }
  const callerinfo& who = caller();
  boardrec board = boardfields(st.boardlist[at]);
  if (who.callername != board.filedby.view() && who.callerlevel < deletelevel) {
    putcodedln("~JYou didn't create that entry.~B");
    return;
  }
  showboard(board, false);
  crlf();
  putcoded("~JARE YOU SURE?~B  [~Ay~B/~AN~B] ");
  if (askyes()) {
    // The board leaves the list before anything is echoed, so that a caller gone during the
    // echo keeps the deletion.
    st.changes.push_back(listchange{listchange::remove, std::string(st.boardlist[at])});
    st.boardlist.erase(at);
    st.listchanged = true;
    platform::logevent("board-deleted", {{"phone", board.phone.view()},
                                         {"board", board.name.view()},
                                         {"filedby", board.filedby.view()}});
    putcodedln("~AYes~B");
    crlf();
    putcodedln("~JDeleted~B");
  } else {
    putcodedln("~ANo~B");
  }
}

}  // namespace boardlist
