/*
 * Prints boards to the caller, either as a table of the whole shared list in boards() or as one
 * board in detail. A lookup passes the typed phone to findboard and the match to showboard, which
 * draws a box if the board has an extended description and labelled lines if not. In coded text a
 * tilde and a letter switch the colour slot without taking a column, so padding widths must allow
 * for those two bytes. The list is only read here.
 */
#include "boardlist/listview.h"

#include <string>

#include "boardlist/fields.h"
#include "colorcodes/colorcodes.h"
#include "colorcodes/console.h"

namespace boardlist {

namespace {

using colorcodes::crlf;
using colorcodes::putcoded;
using colorcodes::putcodedln;

std::string repeat(char c, std::size_t n) { return std::string(n, c); }

// Right-aligned in `width` columns; a wider number is shown whole.
std::string rightaligned(unsigned number, std::size_t width) {
  // The sizes are unsigned, so the comparison must come first: five digits in three columns would
  // otherwise ask for a huge run of blanks.
  std::string digits = std::to_string(number);
  return digits.size() < width ? std::string(width - digits.size(), ' ') + digits : digits;
}

std::string separator() { return "~L\xDB~G" + repeat('\xC4', 64) + "~L\xDB~B"; }

void showshort(const boardrec& board, bool explain) {
  if (explain) putcodedln("~JSorry, there is no extended description for that BBS filed.~B");
  crlf();
  putcodedln("This is the only information available:");
  putcodedln("Name....:  ~A" + std::string(board.name.view()) + "~B");
  putcoded("Number..:  ");
  showphone(board.phone, 'A');
  crlf();
  putcodedln("Speed...:  ~A" + numtext(board.speed) + "~B");
  putcodedln("Type....:  ~A" + std::string(board.modemtype.view()) + "~B");
  putcodedln("Filed by:  ~A" + shownname(board.filedby.view()) + "~B");
}

void showcapacity(const boardext& ext) {
  putcoded("~L\xDB~G Hard Drive Capacity ~F");
  if (ext.diskmb == 0) {
    putcoded("Unknown~G     ");
  } else {
    std::string digits = numtext(ext.diskmb);
    // The 14 includes the two bytes of ~G, so figure and unit fill 12 columns, as "Unknown" and
    // its five blanks do. For 130, three digits precede 11 bytes, of which 9 are visible.
    putcoded(digits + padspaces("~G MB", 14 - digits.size()));
  }
  putcodedln("~F" + rightaligned(ext.nodetotal, 3) + "~G nodes.                     ~L\xDB~B");
}

void shownodes(const std::vector<boardnode>& nodes) {
  unsigned n = 1;
  for (const boardnode& node : nodes) {
    putcoded("~L\xDB~G ~F" + rightaligned(n++, 3) + "~G    ");
    showphone(node.phone, 'F');
    putcodedln("~G   ~F" + padspaces(numtext(node.speed), 5) + "~G   ~F" +
               padspaces(node.modemtype, 32) + "~G ~L\xDB~B");
  }
}

void showbox(const boardrec& board) {
  // ext must be set, which showboard checks first. padspaces does not cut, so a comment over 60
  // bytes pushes the right border out.
  const boardext& ext = *board.ext;
  putcodedln("   ~L" + repeat('\xDC', 32) + "~B");
  putcodedln(" ~L\xDC~F  " + padspaces(ext.shortname, 30) + " ~L\xDB\xDC~B");
  putcodedln("~L\xDB~G\xDA" + repeat('\xC4', 62) + "\xBF~L\xDB~B");
  for (const auto& line : ext.comments) {
    putcodedln("~L\xDB~G\xB3 ~F" + padspaces(line, 60) + "~G \xB3~L\xDB~B");
  }
  putcodedln("~L\xDB~G\xC0" + repeat('\xC4', 62) + "\xD9~L\xDB~B");
  showcapacity(ext);
  putcodedln(separator());
  putcodedln("~L\xDB~G" + padspaces(" Node   Phone Number   Speed   Type", 64) + "~L\xDB~B");
  putcodedln(separator());
  shownodes(ext.nodes);
  putcodedln(separator());
  putcodedln("~L\xDB~G Filed by ~F" + padspaces(shownname(board.filedby.view()), 40) + "              ~L\xDB~B");
  putcodedln(separator());
}

}  // namespace

std::size_t findboard(const boardtable& list, std::string_view phone) {
  std::size_t i = 0;
  while (i < list.size() && list.phone(i) != phone) ++i;
  return i;
}

void showboard(const boardrec& board, bool explain) {
  if (board.ext) {
    showbox(board);
  } else {
    showshort(board, explain);
  }
}

void listboards() {
  putcoded("~E");
  colorcodes::ansiclear();
  colorcodes::cursorto(36, 1);
  putcoded("~CDial Dex");
  colorcodes::cursorto(1, 3);
  putcodedln("Phone Number  Name of BBS and Comments" + repeat(' ', 28) + "Speed  Type  ~D");
  putcodedln(repeat('\xC4', 12) + "  " + repeat('\xC4', 50) + "  " + repeat('\xC4', 5) + "  " +
             repeat('\xC4', 6) + "~E");
  const boardtable& list = boards().boardlist;
  for (std::size_t i = 0; i < list.size(); ++i) {
    boardhead b = list.head(i);
    showphone(b.phone, 'E');
    // showphone leaves slot B active, so the row's colour is set again.
    putcoded("~E");
    colorcodes::putrawln("  " + padcursor(b.name, namemax) + "  " + rightaligned(b.speed, 5) +
                         "  " + std::string(b.modemtype));
  }
}

void viewboard() {
  putcodedln("~AView~B");
  crlf();
  putcoded("Enter the phone number of the board you wish to look up:  ");
  std::string phone = inputphone();
  crlf();
  crlf();
  const boardtable& list = boards().boardlist;
  // inputphone returns exactly ten digits and the match is exact, so a shorter stored phone is
  // listed but cannot be looked up.
  std::size_t at = findboard(list, phone);
  if (at < list.size()) {
    showboard(boardfields(list[at]), true);
  } else {
    putcodedln("~JNo record of that BBS here.~B");
  }
}

}  // namespace boardlist
