// The application form, shared by TALLIX (showing an application) and FORMIX (taking one).
//
// The frame fills rows 2 to 20 of an 80-column ANSI screen; row 1 is the calling program's title
// line. Rows and columns count from 1 at the home position. The left column of boxes spans
// columns 1 to 36, the right column 40 to 75; every frame line is 36 columns wide. Labels are
// magenta, frames bright black. All texts are code page 437 with Ctrl-A codes.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "votefiles/records.h"

namespace voting {

// The two forms of row 15: plain (TALLIX) or with FORMIX's "Are you a Sysop?" question.
enum class formvariant { plain, sysopquestion };

// Prints rows 2 to 20 of the frame with the kit's coded output, from the cursor's current line
// (the caller has cleared the screen and printed its title line). Its line ends count towards
// the kit's page pause like any other output.
void drawform(formvariant variant);

// Prints the box of the applicant's own board, each of its seven lines after a gotoxy to its
// row (14 to 20), column 40. The lines have no line ends.
void drawbbsbox();

// Moves the cursor with ESC "[row;colH", written straight to the terminal whatever the caller's
// terminal flags say, and unseen by the kit's line bookkeeping (linesshown, linetext).
void gotoxy(int row, int col);

// The bytes behind the three calls above, for callers and tests that want them as text.
// formlines(v)[i] is row i + 2 with its "\r\n"; bbsboxlines()[i] is row i + 14 without one.
std::array<std::string, 19> formlines(formvariant variant);
std::array<std::string, 7> bbsboxlines();
std::string gotoxytext(int row, int col);

// The fields of the uservote record that the form shows, in the order both programs fill or
// print them: the handle, the left column top to bottom, the right column top to bottom, then
// the five board fields.
enum class formfield {
  handle, city, areacode, group, userref1, userref2, boardref1, boardref2, wherefrom, howoften,
  computer, modem, harddisk, games1, games2, utils1, utils2,
  bbsname, bbsphone, bbsspeed, bbsgroup, bbsinfo,
};

// Where a field's value starts on the screen and the longest text it takes (its record width
// less one).
struct formplace {
  formfield field;
  int row;
  int col;
  int maxlen;
};

inline constexpr std::array<formplace, 22> formplaces{{
    {formfield::handle, 3, 13, 25},    {formfield::city, 4, 13, 22},
    {formfield::areacode, 5, 22, 3},   {formfield::group, 6, 21, 14},
    {formfield::userref1, 9, 6, 29},   {formfield::userref2, 10, 6, 29},
    {formfield::boardref1, 12, 6, 29}, {formfield::boardref2, 13, 6, 29},
    {formfield::wherefrom, 17, 4, 31}, {formfield::howoften, 19, 4, 31},
    {formfield::computer, 3, 60, 14},  {formfield::modem, 4, 60, 14},
    {formfield::harddisk, 5, 60, 14},  {formfield::games1, 8, 45, 29},
    {formfield::games2, 9, 45, 29},    {formfield::utils1, 11, 45, 29},
    {formfield::utils2, 12, 45, 29},   {formfield::bbsname, 15, 54, 20},
    {formfield::bbsphone, 16, 54, 20}, {formfield::bbsspeed, 17, 54, 20},
    {formfield::bbsgroup, 18, 54, 20}, {formfield::bbsinfo, 19, 55, 19},
}};

constexpr const formplace& placeof(formfield field) {
  return formplaces[static_cast<std::size_t>(field)];
}

// The first of the five board fields in formplaces; the board fields run to its end.
inline constexpr std::size_t firstbbsfield = static_cast<std::size_t>(formfield::bbsname);

// The uservote text field behind a form field: all of its bytes, and its text up to the zero.
std::span<char> fieldbytes(uservoterec& rec, formfield field);
std::string_view fieldvalue(const uservoterec& rec, formfield field);

// FORMIX's sysop question on row 15: the question spans columns 41 to 56 (17 columns wiped
// from 41 when the answer is yes); the answer goes at column 58.
inline constexpr int sysoprow = 15;
inline constexpr int sysopquestioncol = 41;
inline constexpr int sysopquestionwidth = 17;
inline constexpr int sysopanswercol = 58;

}  // namespace voting
