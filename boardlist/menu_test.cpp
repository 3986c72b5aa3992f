/*
 * Runs the whole menu loop on keys typed ahead into a test console and compares the bytes it
 * writes. The fixture first fills the shared board list and caller, and its helpers spell out the
 * prompt, the quit question and the answer with their colour slots. Since mainmenu() returns only
 * after a confirmed Q, a test either types q and y last or expects Ctrl-C to end the program.
 */
#include "boardlist/menu.h"

#include <gtest/gtest.h>

#include "boardlist/boardfile.h"
#include "boardlist/boardlist.h"
#include "boardlist/caller.h"
#include "colorcodes/testconsole.h"

namespace boardlist {
namespace {

using namespace std::literals;
using colorcodes::testing::exitcodeof;
using colorcodes::testing::slot;
using colorcodes::testing::testconsole;
using colorcodes::testing::visible;

class Menu : public ::testing::Test {
 protected:
  void SetUp() override {
    boards().boardlist = parseboards(builtinfile()).list;
    boards().listchanged = false;
    boards().changes.clear();
    caller() = {"Ann Reader", "Gray Harbor", "The Lamplit", 50};
  }
  void TearDown() override { boards().boardlist.clear(); }

  std::string prompt() { return "\r\n" + slot('A') + "Dial Dex" + slot('B') + " - " + slot('A') + "Main Menu" + slot('B') + "\r\nCommand\xAF "; }
  std::string quitquestion() {
    return slot('A') + "Quit" + slot('B') + "\r\n\r\n" + slot('A') + "Are you sure you wish to exit?" +
           slot('B') + " [" + slot('A') + "y" + slot('B') + "/" + slot('A') + "N" + slot('B') + "] ";
  }
  std::string answer(std::string_view word) { return slot('A') + std::string(word) + slot('B') + "\r\n"; }

  testconsole con;
};

TEST_F(Menu, KeysWithoutACommandAreSilent) {
  // Other letters, digits, Enter, ESC sequences and two-byte keys: no echo, no bell, no redraw.
  con.type("x1\r\x1B[C\x00\x48 ~\xAFQy"sv);
  mainmenu();
  EXPECT_EQ(con.output(), prompt() + quitquestion() + answer("Yes"));
  // The silent keys were read and dropped, not left waiting in the input.
  EXPECT_EQ(con.fake.input, "");
}

TEST_F(Menu, QuitTakesOnlyY) {
  // Three questions: Enter and n both count as No and bring the menu back; only the Y of the last
  // pair leaves the loop.
  con.type("Q\r" "q" "n" "qY");
  mainmenu();
  EXPECT_EQ(con.output(), prompt() + quitquestion() + answer("No") + prompt() + quitquestion() +
                              answer("No") + prompt() + quitquestion() + answer("Yes"));
}

TEST_F(Menu, LettersInEitherCaseRunTheirCommands) {
  con.type("l");
  con.type("?");
  con.type("@");
  con.type("\x14");
  con.type("qy");
  mainmenu();
  std::string out = con.output();
  std::size_t list = out.find("\x1B[1;36H");
  std::size_t row = visible(out).find("302-555-0198  Gray Harbor BBS");
  std::size_t help = out.find("HELP!");
  std::size_t sysinfo = out.find("Dialdex System information");
  std::size_t time = out.find("Display Time Information");
  std::size_t quit = out.find("Are you sure you wish to exit?");
  EXPECT_TRUE(out.starts_with(prompt()));
  EXPECT_NE(row, std::string::npos);
  // npos + 1 wraps to 0, so this fails when the list is missing as well as when it starts inside
  // the first prompt.
  EXPECT_LT(prompt().size(), list + 1);
  EXPECT_LT(list, help);
  EXPECT_LT(help, sysinfo);
  EXPECT_LT(sysinfo, time);
  EXPECT_LT(time, quit);
  // npos is the largest size_t, so the comparison above would pass with the question missing; this
  // catches it.
  EXPECT_NE(quit, std::string::npos);
  // The menu comes back after each of the five commands.
  std::size_t menus = 0;
  // One prompt at the start and one after each of l, ?, @ and Ctrl-T make five; the confirmed q
  // draws no sixth.
  for (std::size_t at = out.find("Command\xAF "); at != std::string::npos; at = out.find("Command\xAF ", at + 1)) ++menus;
  EXPECT_EQ(menus, 5u);
}

TEST_F(Menu, CtrlCTypedAheadEndsWith255) {
  // It ends the program as soon as output is written; the keys before it are never read.
  con.type("?\x03q");
  EXPECT_EQ(exitcodeof([] { mainmenu(); }), 255);
  EXPECT_EQ(con.output(), "");
  EXPECT_EQ(con.fake.input, "?q");
}

}  // namespace
}  // namespace boardlist
