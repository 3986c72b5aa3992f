// A caller who hangs up (or a host that ends the door) right after answering Y to the final
// question of add or delete, or after choosing the sort key: the change is confirmed, so the
// save on the way out must hold it, whichever of the writes that follow the key notices the end.
#include <csignal>

#include <gtest/gtest.h>

#include "boardlist/adddelete.h"
#include "boardlist/boardfile.h"
#include "boardlist/boardsave.h"
#include "boardlist/caller.h"
#include "boardlist/sortcommand.h"
#include "boardlist/testboards.h"
#include "colorcodes/console.h"
#include "colorcodes/testconsole.h"
#include "platform/signals.h"

namespace boardlist {
namespace {

using colorcodes::testing::exitcodeof;
using colorcodes::testing::testconsole;
using testing::readfile;
using testing::scratchdir;
using testing::writefile;

// Raises SIGHUP so that the write numbered `noticedat` (1 = the first) after the last scripted
// key is the one that notices it.
class endafterkeys : public platform::FakeConsole {
 public:
  explicit endafterkeys(int noticedat) : left_(noticedat) {}
  int readbyte(int64_t timeoutms) override {
    int key = FakeConsole::readbyte(timeoutms);
    if (key >= 0 && input.empty()) {
      armed_ = true;
      count();
    }
    return key;
  }
  void write(std::string_view bytes) override {
    FakeConsole::write(bytes);
    if (armed_) count();
  }

 private:
  void count() {
    if (--left_ == 0) platform::simulateend(SIGHUP);
  }
  int left_;
  bool armed_ = false;
};

const std::string other =
    "5551112222\r\nOther BBS\r\n2400\r\nv22\r\nAnn Reader\r\nF\r\n";

class CallerGone : public ::testing::Test {
 protected:
  // A fresh list of two boards (and `more` after them), loaded from the file as at start-up.
  void start(std::size_t more = 0) {
    std::string file(builtinfile());
    file.replace(file.size() - 3, 3, "T\r\n" + other + "F\r\n");
    if (more) {
      boardtable list = parseboards(file).list;
      for (std::size_t i = 0; i < more; ++i) list.append(testing::makeboard(std::to_string(4000000000u + i)));
      file = formatboards(list);
    }
    writefile("DIALDEX.DAT", file);
    caller() = {"Ann Reader", "Gray Harbor", "The Lamplit", 10};
    colorcodes::attachconsole(con.fake, con.clock);  // the last round's console is gone
    loadboards();
    colorcodes::setcallergone([] { saveboards(); });
  }
  void TearDown() override {
    boards().boardlist.clear();
    boards().changes.clear();
    boards().listchanged = false;
  }
  scratchdir dir;
  testconsole con;
};

// Writes after the final Y: the "Yes" line and a line end for an add; "Yes", a line end and
// "Deleted" for a delete.
TEST_F(CallerGone, RightAfterTheFinalYesOfAnAdd) {
  for (int n = 1; n <= 2; ++n) {
    SCOPED_TRACE(n);
    start();
    endafterkeys console(n);
    colorcodes::attachconsole(console);
    console.closeatend = true;
    console.type("y" "5553334444\r" "Added BBS\r" "9600\r" "v32\r" "n" "y");
    EXPECT_EQ(exitcodeof([] { addboard(); }), 0);
    platform::resetsignalsfortest();
    EXPECT_NE(readfile("DIALDEX.DAT").find("5553334444\r\nAdded BBS\r\n"), std::string::npos);
  }
}

TEST_F(CallerGone, RightAfterTheFinalYesOfADelete) {
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    start();
    endafterkeys console(n);
    colorcodes::attachconsole(console);
    console.closeatend = true;
    console.type("y" "5551112222\r" "y");
    EXPECT_EQ(exitcodeof([] { deleteboard(); }), 0);
    platform::resetsignalsfortest();
    EXPECT_EQ(readfile("DIALDEX.DAT"), builtinfile());
  }
}

// Writes after the sort key: its echo, a line end, "Sorting..." and "Done!". A long list is
// sorted only after "Sorting..." is out; the save on the way out sorts it then.
TEST_F(CallerGone, RightAfterTheSortKey) {
  for (std::size_t more : {std::size_t{0}, slowsortboards}) {
    for (int n = 1; n <= 4; ++n) {
      SCOPED_TRACE(n);
      start(more);
      endafterkeys console(n);
      colorcodes::attachconsole(console);
      console.closeatend = true;
      console.type("r" "a");
      EXPECT_EQ(exitcodeof([] { sortboards(); }), 0);
      platform::resetsignalsfortest();
      EXPECT_EQ(readfile("DIALDEX.DAT").substr(0, 12), "5551112222\r\n");
      EXPECT_EQ(parseboards(readfile("DIALDEX.DAT")).list.size(), 2 + more);
      if (more) break;  // one long round is enough
    }
  }
}

}  // namespace
}  // namespace boardlist
