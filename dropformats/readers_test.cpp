/*
 * Runs the readers and the name lookup on texts built in memory, so no drop file has to exist.
 * Three builders each give a file its reader accepts, and a case replaces or cuts off part of it,
 * which ties a refusal to that change. The first test compares the values read, the second the
 * exact line and words of each fault, and the third what a path's name says.
 */
#include "dropformats/readers.h"

#include <gtest/gtest.h>

#include <map>
#include <tuple>
#include <string>
#include <vector>

#include "dropformats/locate.h"

namespace dropformats {
namespace {

// A file of CR LF lines, with single lines (1-based) replaced.
std::string file(std::vector<std::string> lines, const std::map<int, std::string>& changes = {}) {
  // The numbers must lie within `lines`: the index is not checked and does not grow the vector.
  for (const auto& [n, text] : changes) lines[static_cast<std::size_t>(n - 1)] = text;
  std::string out;
  // The last line gets its CR LF as well, so it would count as a line even when empty.
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

std::string door32(const std::map<int, std::string>& changes = {}) {
  return file({"2", "5", "38400", "Ringside Host 3.1", "12", "Ann Q Caller", "Ann", "255", "45", "1",
               "3"},
              changes);
}

std::string doorsys(const std::map<int, std::string>& changes = {}) {
  std::vector<std::string> lines(52, "0");
  lines[0] = "COM1:";
  lines[1] = "2400";
  lines[3] = "2";
  lines[9] = "Ann Q Caller";
  lines[14] = "30";
  lines[17] = "1800";
  lines[19] = "NG";
  lines[20] = "40";
  lines[25] = "9";
  lines[34] = "Sam Sysop";
  lines[35] = "";
  return file(lines, changes);
}

std::string dorinfo(const std::map<int, std::string>& changes = {}) {
  return file({"The Board", "SAM", "", "COM1", "19200 BAUD,N,8,1", "0", "ANN", "CALLER",
               "Springfield", "2", "20", "30", "-1"},
              changes);
}

TEST(DropReaders, EachFormatsValuesAndWhatItLacks) {
  // One dropinfo goes through all the readers, so leftovers would show: the DOOR32.SYS board name,
  // for one, must not survive into the DOOR.SYS result.
  dropinfo i;
  dropfault f;
  ASSERT_TRUE(readdoor32(door32(), 25, i, f)) << f.what;
  EXPECT_EQ(i.comm, commtype::telnet);
  EXPECT_EQ(i.handle, 5);
  EXPECT_EQ(i.baud, 38400u);
  EXPECT_EQ(i.boardname, "Ringside Host 3.1");
  EXPECT_EQ(i.sysopname, defaultsysopname);
  EXPECT_EQ(i.callername, "Ann");
  // 45 minutes in the file become 45 * 60 = 2700 seconds.
  EXPECT_EQ(std::tuple(i.userno, i.seclevel, i.secondsleft, i.node), (std::tuple{12u, 255u, 2700u, 3u}));
  EXPECT_TRUE(i.ansi);
  EXPECT_EQ(i.screenlines, 24u);

  ASSERT_TRUE(readdoorsys(doorsys(), 25, i, f)) << f.what;
  EXPECT_EQ(i.callername, "Ann Q Caller");  // no alias: the full name
  EXPECT_EQ(i.boardname, defaultboardname);
  EXPECT_EQ(i.sysopname, "Sam Sysop");
  EXPECT_EQ(std::tuple(i.baud, i.node, i.seclevel, i.secondsleft, i.screenlines, i.userno), (std::tuple{2400u, 2u, 30u, 1800u, 40u, 9u}));
  EXPECT_FALSE(i.ansi);
  ASSERT_TRUE(readdoorsys(doorsys({{20, "gr"}, {36, "Annie"}}), 25, i, f));
  EXPECT_TRUE(i.ansi);
  EXPECT_EQ(i.callername, "Annie");

  // The node expected below is the 4 passed here, as the text has none.
  ASSERT_TRUE(readdorinfo(dorinfo(), 25, 4, i, f)) << f.what;
  EXPECT_EQ(i.boardname, "The Board");
  EXPECT_EQ(i.sysopname, "SAM");
  EXPECT_EQ(i.callername, "ANN CALLER");
  EXPECT_FALSE(i.hasuserno);
  EXPECT_EQ(std::tuple(i.baud, i.seclevel, i.secondsleft, i.node), (std::tuple{19200u, 20u, 1800u, 4u}));
  EXPECT_TRUE(i.ansi);  // Avatar, which takes ANSI too
  // The FOSSIL line is optional; LF alone ends lines too; Ctrl-Z ends the file.
  std::string lf = dorinfo();
  lf.resize(lf.rfind("-1"));
  for (std::size_t at; (at = lf.find('\r')) != std::string::npos;) lf.erase(at, 1);
  EXPECT_TRUE(readdorinfo(lf + "\x1A" "garbage", 25, 1, i, f)) << f.what;
}

TEST(DropReaders, DamagedFilesNameTheLineAndTheFault) {
  // The cut texts can be counted: 20 bytes of the DOOR32 file are lines of 3, 3 and 7 bytes with
  // their ends, plus 7 bytes of the board name, so 4 lines. In the DORINFO file 11 + 5 + 2 + 6
  // leaves 6 of the 30 bytes for a fifth.
  struct Case {
    const char* kind;
    // The text with a NUL is built with its length, 5, since a plain literal would end at the NUL
    // and the case would test nothing.
    std::string text;
    // 25 in all rows but one; the row with 39 shows that the limit in the message follows the
    // argument.
    std::size_t namemost;
    int line;
    // Compared word for word, so a changed message in the readers or line checks has to be changed
    // here too.
    std::string what;
  } const cases[] = {
      {"door32", door32().substr(0, 20), 25, 0, "11 lines needed, 4 found"},
      {"door32", door32({{1, "3"}}), 25, 1, "out of range (0 to 2)"},
      {"door32", door32({{8, "fifty"}}), 25, 8, "not a number"},
      {"door32", door32({{8, "50x"}}), 25, 8, "not a number"},
      {"door32", door32({{8, ""}}), 25, 8, "not a number"},
      {"door32", door32({{11, "0"}}), 25, 11, "out of range (1 to 255)"},
      {"door32", door32({{5, "99999999999"}}), 25, 5, "not a number"},
      {"door32", door32({{7, "A Name Of Twenty-Six Chars"}}), 25, 7, "the name is longer than 25 characters"},
      {"door32", door32({{7, ""}, {6, std::string(30, 'x')}}), 25, 6, "the name is longer than 25 characters"},
      {"door32", door32({{7, ""}, {6, ""}}), 25, 6, "holds no name"},
      {"door32", door32({{7, "Ann\x1b[2J"}}), 25, 7, "holds a control byte"},
      {"door32", door32({{4, std::string("Host\0", 5)}}), 25, 4, "holds a control byte"},
      {"doorsys", doorsys().substr(0, doorsys().find("Sam Sysop")), 25, 0, "36 lines needed, 34 found"},
      {"doorsys", doorsys({{4, "node"}}), 25, 4, "not a number"},
      {"doorsys", doorsys({{20, "7E"}}), 25, 20, "not GR, NG or RIP"},
      {"doorsys", doorsys({{36, std::string(40, 'n')}}), 39, 36, "the name is longer than 39 characters"},
      {"doorsys", doorsys({{18, "-5"}}), 25, 18, "out of range (0 to 60000000)"},
      {"dorinfo", dorinfo().substr(0, 30), 25, 0, "12 lines needed, 5 found"},
      {"dorinfo", dorinfo({{5, "BAUD 9600"}}), 25, 5, "does not begin with the baud rate"},
      {"dorinfo", dorinfo({{10, "3"}}), 25, 10, "out of range (0 to 2)"},
      {"dorinfo", dorinfo({{8, "\x07"}}), 25, 8, "holds a control byte"},
      {"dorinfo", dorinfo({{7, "BARTHOLOMEW"}, {8, "MONTGOMERY-SMITH"}}), 25, 7,
       "the name is longer than 25 characters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + c.what);
    // New for each case, so a fault left by the last one cannot pass for this one's.
    dropinfo i;
    dropfault f;
    // As a string_view, == compares the characters; on the char pointers it would compare
    // addresses.
    std::string_view kind = c.kind;
    bool ok = kind == "door32"    ? readdoor32(c.text, c.namemost, i, f)
              : kind == "doorsys" ? readdoorsys(c.text, c.namemost, i, f)
                                  : readdorinfo(c.text, c.namemost, 1, i, f);
    EXPECT_FALSE(ok);
    EXPECT_EQ(f.line, c.line);
    EXPECT_EQ(f.what, c.what);
  }
}

TEST(DropReaders, KindFromTheFileName) {
  // In rows with `known` false the kind and node are fillers and are not compared.
  struct Case {
    const char* path;
    bool known;
    dropkind kind;
    uint32_t node;
  } const cases[] = {
      {"/bbs/node1/XTRN.DAT", true, dropkind::xtrn, 1},
      {"door32.sys", true, dropkind::door32, 1},
      {"C:\\BBS\\DOOR.SYS", true, dropkind::doorsys, 1},
      {"/bbs/DORINFO1.DEF", true, dropkind::dorinfo, 1},
      {"dorinfo12.def", true, dropkind::dorinfo, 12},
      {"DORINFO.DEF", true, dropkind::dorinfo, 1},
      {"DORINFO0.DEF", false, dropkind::xtrn, 0},
      {"DORINFO256.DEF", false, dropkind::xtrn, 0},
      {"DORINFOA.DEF", false, dropkind::xtrn, 0},
      {"/bbs/DOOR32.SYS/", false, dropkind::xtrn, 0},
      {"CALLER.TXT", false, dropkind::xtrn, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::optional<droplocation> where = kindofname(c.path);
    // Ends the whole test on a mismatch, so the rows after it are not tried. Names that are
    // rightly refused leave by the continue below.
    ASSERT_EQ(where.has_value(), c.known);
    if (!where) continue;
    EXPECT_EQ(where->kind, c.kind);
    EXPECT_EQ(where->node, c.node);
    // The path must come back as it was given: upper case is for the comparison alone.
    EXPECT_EQ(where->path, c.path);
  }
}

}  // namespace
}  // namespace dropformats
