// The S command: asks for the direction and the key, then sorts the list.

#include "boardlist/sortcommand.h"

#include "boardlist/boardsave.h"
#include "boardlist/sort.h"
#include "colorcodes/colorcodes.h"
#include "colorcodes/console.h"
#include "platform/asciicase.h"

namespace boardlist {

namespace {

// Waits for one of the letters (upper-cased key); other keys are ignored silently.
char choose(std::string_view letters) {
  for (;;) {
    unsigned char key = colorcodes::fetchkey();
    key = platform::upperascii(key);
    if (letters.find(static_cast<char>(key)) != std::string_view::npos) {
      return static_cast<char>(key);
    }
  }
}

}  // namespace

void sortboards() {
  using colorcodes::crlf;
  using colorcodes::putcoded;
  using colorcodes::putcodedln;
  boardstate& st = boards();
  putcodedln("~ASort~B");
  crlf();
  if (st.boardlist.size() < 2) {
    putcodedln("~JThere is only one board on the list!~B");
    return;
  }
  const std::string line15(15, '\xC4'), line12(12, '\xC4');
  putcodedln("Sort order:");
  putcodedln(line15);
  putcodedln(" ~AF~B - Forward");
  putcodedln(" ~AR~B - Reverse");
  putcodedln(line15);
  putcoded("Choice\xAF ");
  bool forward = choose("FR") == 'F';
  putcodedln(forward ? "~AForward~B" : "~AReverse~B");
  crlf();
  putcodedln("Sort by:");
  putcodedln(line12);
  putcodedln(" ~AA~B - Number");
  putcodedln(" ~AB~B - Name");
  putcodedln(" ~AC~B - Speed");
  putcodedln(line12);
  putcoded("Choice\xAF ");
  auto key = static_cast<sortkey>(choose("ABC"));
  // The key completes the command: a caller gone during the echo keeps the new order, since
  // the save on the way out does a sort still to be done first.
  st.changes.push_back(listchange{listchange::sort, {}, key, forward});
  st.listchanged = true;
  st.sortpending = true;
  bool slow = st.boardlist.size() >= slowsortboards;
  if (!slow) finishsort();
  putcodedln(key == sortkey::number ? "~ANumber~B" : key == sortkey::name ? "~AName~B" : "~ASpeed~B");
  crlf();
  putcoded("~ASorting...  ");
  if (slow) {
    colorcodes::flushoutput();
    finishsort();
  }
  putcodedln("Done!~B");
}

}  // namespace boardlist
