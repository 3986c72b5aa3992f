#include "boardlist/boardfile.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <random>
#include <thread>

#include "boardlist/adddelete.h"
#include "boardlist/boardsave.h"
#include "boardlist/sort.h"
#include "boardlist/testboards.h"
#include "colorcodes/testconsole.h"
#include "platform/posixfs.h"

namespace boardlist {
namespace {

platform::PosixFileSystem posix;  // the test's scratch directories are real

using namespace std::literals;
using colorcodes::testing::exitcodeof;
using colorcodes::testing::testconsole;
using colorcodes::testing::visible;
using testing::chain;
using testing::makeboard;
using testing::phones;
using testing::readfile;
using testing::scratchdir;
using testing::writefile;

class BoardFile : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset() {
    boards().boardlist.clear();
    boards().listchanged = false;
    boards().changes.clear();
  }
  scratchdir dir;
  testconsole con;
};

TEST(BuiltinFile, HasTheTwentyTwoLinesAndReadsAsTheBoardWithTwoNodes) {
  std::string_view bytes = builtinfile();
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 22);
  EXPECT_EQ(bytes.find("\n\n"), std::string_view::npos);
  readoutcome r = parseboards(bytes);
  ASSERT_EQ(r.result, readoutcome::ok);
  ASSERT_EQ(r.list.size(), 1u);
  const boardrec b = boardfields(r.list[0]);
  EXPECT_EQ(b.phone.view(), "3025550198");
  EXPECT_EQ(b.name.view(), "Gray Harbor BBS - 2 lines - Halvermund");
  EXPECT_EQ(b.speed, 14400);
  EXPECT_EQ(b.filedby.view(), "The Lamplit");
  ASSERT_TRUE(b.ext);
  EXPECT_EQ(b.ext->diskmb, 130);
  EXPECT_EQ(b.ext->nodetotal, 2);
  EXPECT_EQ(b.ext->comments[2].view(), "message bases.  Member of Tidenet and K.V.Net.");
  ASSERT_EQ(b.ext->nodes.size(), 2u);
  EXPECT_EQ(b.ext->nodes[1].modemtype.view(), "Hayes Compatible");
  EXPECT_EQ(b.ext->nodes[1].speed, 2400);
  EXPECT_EQ(formatboards(r.list), bytes);
  EXPECT_EQ(boardlines(b) + "F\r\n", bytes);
}

// Lines of a one-board file without extended description, with one line replaced.
std::string plainboard(std::string_view phone, std::string_view name, std::string_view speed) {
  return std::string(phone) + "\r\n" + std::string(name) + "\r\n" + std::string(speed) +
         "\r\nv32bis\r\nAnn\r\nF\r\nF\r\n";
}

TEST(ReadBoards, FieldsAreCutToTheirLengthAndNumbersKeepSixteenBits) {
  std::string name60(60, 'n');
  readoutcome r = parseboards(plainboard("30255501981234", name60, "40000"));
  ASSERT_EQ(r.result, readoutcome::ok);
  EXPECT_EQ(r.list.phone(0), "3025550198");
  EXPECT_EQ(r.list.name(0), std::string(50, 'n'));
  EXPECT_EQ(r.list.speed(0), 40000);  // the line after the long name is still the speed
  EXPECT_FALSE(boardfields(r.list[0]).ext);
  // Written back: the speed above 32767 unchanged, "F" on line 6 and no lines 7-13.
  EXPECT_EQ(formatboards(r.list), plainboard("3025550198", std::string(50, 'n'), "40000"));
}

TEST(ReadBoards, NumberLines) {
  struct {
    std::string_view line;
    uint16_t speed;
  } cases[] = {
      {"  14400", 14400},     {"2400 baud", 2400}, {"65536", 0},   {"70000", 4464},
      {"", 0},                {"   ", 0},          {"+12", 12},    {"-1", 65535},
      {"99999999999999", 16383}, {"1234567890", 722},    {"123456789", 52501},
      {"7\r9", 7},
  };
  // With bytes after the list, the reader has the whole line in view at once, as it has in a
  // long file; without, the line runs up to the end of the input.
  for (const std::string& after : {std::string(), std::string(600, '.')}) {
    for (const auto& c : cases) {
      readoutcome r = parseboards(plainboard("1", "x", c.line) + after);
      ASSERT_EQ(r.result, readoutcome::ok) << c.line;
      EXPECT_EQ(r.list.speed(0), c.speed) << c.line;
      EXPECT_EQ(formatboards(r.list), plainboard("1", "x", std::to_string(c.speed))) << c.line;
      if (c.line.find('\r') == std::string_view::npos) {
        std::string lf = plainboard("1", "x", c.line);
        lf.erase(std::remove(lf.begin(), lf.end(), '\r'), lf.end());
        EXPECT_EQ(parseboards(lf + after).list.speed(0), c.speed) << c.line;
      }
    }
    for (std::string_view bad : {"abc"sv, "-"sv, "T"sv, " x1"sv}) {
      EXPECT_EQ(parseboards(plainboard("1", "x", bad) + after).result, readoutcome::badnumber)
          << bad;
    }
  }
  // nodetotal keeps its low 8 bits.
  std::string file(builtinfile());
  file.replace(file.find("\r\n2\r\n"), 5, "\r\n300\r\n");
  readoutcome r = parseboards(file);
  EXPECT_EQ(boardfields(r.list[0]).ext->nodetotal, 44);
  EXPECT_NE(formatboards(r.list).find("\r\n44\r\n"), std::string::npos);
}

TEST(ReadBoards, DamagedFlagsAndTruncationAreCorruption) {
  std::string good(builtinfile());
  std::string plain = plainboard("1", "x", "1");
  std::size_t extflag = plain.find("F\r\nF");
  std::vector<std::string> damaged = {
      "",
      std::string(plain).replace(extflag, 1, "t"),  // extended flag "t"
      std::string(plain).replace(extflag, 1, "X"),
      std::string(plain).replace(extflag + 3, 1, "f"),  // last-board flag "f"
      plain.substr(0, plain.size() - 3),              // last-board flag missing
      good.substr(0, good.size() - 3),                // final "F" missing
      good.substr(0, good.find("Gray Harbor\r\n130")),  // cut inside the extended part
  };
  for (const std::string& f : damaged) {
    readoutcome r = parseboards(f);
    EXPECT_EQ(r.result, readoutcome::corrupt) << f;
    EXPECT_TRUE(r.list.empty());
  }
}

TEST(ReadBoards, LineEndsAndTrailingBytes) {
  // LF-only lines read the same; bytes after the final "F" are ignored.
  std::string lf = plainboard("5551234567", "Some BBS", "9600");
  lf.erase(std::remove(lf.begin(), lf.end(), '\r'), lf.end());
  readoutcome r = parseboards(lf + "junk\r\nmore");
  ASSERT_EQ(r.result, readoutcome::ok);
  EXPECT_EQ(r.list.name(0), "Some BBS");
  EXPECT_EQ(r.list.speed(0), 9600);
  EXPECT_EQ(formatboards(r.list), plainboard("5551234567", "Some BBS", "9600"));
  // A name of exactly 50 characters keeps all 50, without the CR of its line end.
  std::string name50(50, 'z');
  EXPECT_EQ(parseboards(plainboard("1", name50, "1")).list.name(0), name50);
  EXPECT_EQ(parseboards(plainboard("1", name50.substr(1) + "\r", "1")).list.name(0),
            name50.substr(1) + "\r");
}

TEST(ReadBoards, RandomListsRoundTripByteForByte) {
  std::mt19937 rng(7);
  auto text = [&](std::size_t max) {
    std::string s(rng() % (max + 1), ' ');
    for (char& c : s) c = static_cast<char>(0x20 + rng() % 0x5E);
    return s;
  };
  for (int round = 0; round < 50; ++round) {
    std::vector<boardrec> list;
    for (int i = 1 + static_cast<int>(rng() % 6); i > 0; --i) {
      boardrec b = makeboard(text(10), text(50), static_cast<uint16_t>(rng()), text(40));
      if (rng() % 2) {
        boardext& ext = b.ext.emplace();
        ext.shortname = text(30);
        ext.diskmb = static_cast<uint16_t>(rng());
        ext.nodetotal = static_cast<uint8_t>(rng());
        for (auto& c : ext.comments) c = text(60);
        for (int n = static_cast<int>(rng() % 4); n > 0; --n) {
          boardnode& node = ext.nodes.emplace_back();
          node.phone = text(10);
          node.speed = static_cast<uint16_t>(rng());
          node.modemtype = text(32);
        }
      }
      list.push_back(std::move(b));
    }
    std::string bytes = formatboards(chain(list));
    readoutcome r = parseboards(bytes);
    ASSERT_EQ(r.result, readoutcome::ok);
    ASSERT_EQ(formatboards(r.list), bytes);
    ASSERT_EQ(r.list.size(), list.size());
    for (std::size_t i = 0; i < list.size(); ++i) ASSERT_TRUE(boardfields(r.list[i]) == list[i]);
  }
}

// Long lines, blanks before a number and lines of both endings among many boards read by the
// rules, from a file as from memory, and are written back in the saved form.
TEST_F(BoardFile, LongListsAndOverlongLinesReadByTheRules) {
  std::string huge(1000000, 'h');
  std::string head = "5551230000\r\n" + huge + "\r\n" + std::string(100000, ' ') +
                     "2400 baud\r\nv32\r\n" + std::string(70000, 'f') + "\rX\r\nF\r\nT\r\n";
  std::string body;
  std::mt19937 rng(11);
  for (int i = 0; i < 20000; ++i) {
    std::string name(rng() % 70, static_cast<char>('a' + i % 26));
    body += std::to_string(5550000000u + static_cast<unsigned>(i)) + "\r\n" + name +
            (rng() % 4 ? "\r\n" : "\n") + std::to_string(i) + "\r\nm\r\nf\r\nF\r\nT\r\n";
  }
  std::string bytes = head + body + "1\r\nlast\r\n1\r\nm\r\nf\r\nF\r\nF";  // no final CR LF
  writefile("DIALDEX.DAT", bytes);
  platform::OpenResult file =
      platform::openfile(posix, "DIALDEX.DAT", platform::ReadOnly, platform::Share::DenyNone);
  readoutcome fromfile = readboards(file.file);
  readoutcome frommemory = parseboards(bytes);
  for (const readoutcome* r : {&fromfile, &frommemory}) {
    ASSERT_EQ(r->result, readoutcome::ok);
    const boardrec first = boardfields(r->list[0]);
    EXPECT_EQ(first.name.view(), huge.substr(0, 50));
    EXPECT_EQ(first.speed, 2400);
    EXPECT_EQ(first.filedby.view(), std::string(40, 'f'));
    EXPECT_EQ(r->list.size(), 20002u);
  }
  std::string expected = "5551230000\r\n" + huge.substr(0, 50) + "\r\n2400\r\nv32\r\n" +
                         std::string(40, 'f') + "\r\nF\r\nT\r\n";
  for (std::size_t at = 0, line = 0; at < body.size(); ++line) {
    std::size_t end = body.find('\n', at);
    std::string l = body.substr(at, end - at);
    if (!l.empty() && l.back() == '\r') l.pop_back();
    expected += l.substr(0, line % 7 == 1 ? 50 : l.size()) + "\r\n";
    at = end + 1;
  }
  expected += "1\r\nlast\r\n1\r\nm\r\nf\r\nF\r\nF\r\n";
  EXPECT_EQ(formatboards(fromfile.list), expected);
  EXPECT_EQ(formatboards(frommemory.list), expected);
  // Cut anywhere inside, the list is damaged (or a number line is), never read past its end.
  for (std::size_t cut : {head.size() - 1, head.size() + 1, bytes.size() - 3}) {
    EXPECT_NE(parseboards(std::string_view(bytes).substr(0, cut)).result, readoutcome::ok) << cut;
  }
}

TEST_F(BoardFile, MissingFileIsCreatedAndAnUnchangedRunWritesNothing) {
  EXPECT_EQ(exitcodeof([] { loadboards(); }), -1);
  EXPECT_EQ(readfile("DIALDEX.DAT"), builtinfile());
  EXPECT_EQ(phones(boards().boardlist), std::vector<std::string>{"3025550198"});
  struct stat before {};
  ::stat("DIALDEX.DAT", &before);
  saveboards();
  struct stat after {};
  ::stat("DIALDEX.DAT", &after);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_FALSE(std::filesystem::exists("DIALDEX.TMP"));
}

TEST_F(BoardFile, SavingTheBuiltInListWritesTheSameBytes) {
  loadboards();
  boards().listchanged = true;  // as after a sort that left the order as it was
  saveboards();
  EXPECT_EQ(readfile("DIALDEX.DAT"), builtinfile());
  EXPECT_FALSE(listchanged());
  EXPECT_FALSE(std::filesystem::exists("DIALDEX.TMP"));
}

// What has been written (the banner) goes out with the first screen, unless the load takes a
// moment first: a list to make, or one long enough to take milliseconds to read.
TEST_F(BoardFile, TheCallerIsToldFirstOnlyWhenTheLoadTakesAMoment) {
  const std::string board = "5550000001\r\nSame\r\n2400\r\nv32bis\r\nAnn\r\nF\r\n";
  std::string longlist;
  while (longlist.size() < static_cast<std::size_t>(slowloadbytes)) longlist += board + "T\r\n";
  longlist += board + "F\r\n";
  struct Case {
    std::string bytes;  // empty: no list
    bool told;
  } cases[] = {{"", true}, {board + "F\r\n", false}, {longlist, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes.size());
    std::filesystem::remove("DIALDEX.DAT");
    if (!c.bytes.empty()) {
      writefile("DIALDEX.DAT", c.bytes);
      // Past the clock tick of its change, so that no second read (which tells first) is due.
      std::this_thread::sleep_for(30ms);
    }
    con.fake.flushes = 0;
    loadboards();
    EXPECT_EQ(con.fake.flushes > 0, c.told);
    EXPECT_TRUE(boards().fileid.settled);
  }
}

// The save reads the list again only when its identity changed; a change in place of the same
// size whose modification time was put back still changes the change time, and is kept.
TEST_F(BoardFile, AChangeInPlaceIsSeenByTheFilesIdentity) {
  std::string mine = plainboard("5550000001", "Mine", "2400");
  writefile("DIALDEX.DAT", mine);
  loadboards();
  EXPECT_TRUE(boards().fileid.settled);
  struct stat before {};
  ::stat("DIALDEX.DAT", &before);
  {
    std::fstream f("DIALDEX.DAT", std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(12);
    f << "Their";  // "Mine\r" becomes "Their", same length
  }
  struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, "DIALDEX.DAT", times, 0), 0);
  ::usleep(20000);  // past the clock tick of the change, so that only the identity can tell
  boards().boardlist.append(makeboard("5550000002"));
  boards().changes.push_back({listchange::add, boardlines(makeboard("5550000002"))});
  boards().listchanged = true;
  saveboards();
  readoutcome saved = parseboards(readfile("DIALDEX.DAT"));
  EXPECT_EQ(saved.list.name(0), "Their");
  EXPECT_EQ(phones(saved.list), (std::vector<std::string>{"5550000001", "5550000002"}));
}

// The list a save replaces stays as DIALDEX.BAK; the next save writes over that file and puts it
// in the list's place, so the two files change places.
TEST_F(BoardFile, ASaveKeepsTheListItReplacesAsTheBackup) {
  loadboards();
  boards().boardlist.append(makeboard("5551234567"));
  boards().changes.push_back({listchange::add, boardlines(makeboard("5551234567"))});
  boards().listchanged = true;
  std::string first = readfile("DIALDEX.DAT");
  saveboards();
  std::string second = readfile("DIALDEX.DAT");
  EXPECT_EQ(readfile("DIALDEX.BAK"), first);
  struct stat bak {}, dat {};
  ::stat("DIALDEX.BAK", &bak);
  sortlist(boards().boardlist, sortkey::number, false);
  boards().changes.push_back({listchange::sort, {}, sortkey::number, false});
  boards().listchanged = true;
  saveboards();
  ::stat("DIALDEX.DAT", &dat);
  EXPECT_EQ(dat.st_ino, bak.st_ino);
  EXPECT_EQ(readfile("DIALDEX.BAK"), second);
  EXPECT_EQ(phones(parseboards(readfile("DIALDEX.DAT")).list),
            (std::vector<std::string>{"5551234567", "3025550198"}));
}

TEST_F(BoardFile, DamagedFileGivesTheAlertAndExitCodeOne) {
  for (std::string_view bytes : {""sv, "1\r\nx\r\n1\r\nm\r\nf\r\nt\r\nF\r\n"sv,
                                 "1\r\nx\r\n1\r\nm\r\nf\r\nX\r\nF\r\n"sv}) {
    writefile("DIALDEX.DAT", bytes);
    EXPECT_EQ(exitcodeof([] { loadboards(); }), 1);
    EXPECT_EQ(visible(con.output()),
              "DIALDEX.DAT has been corrupted beyond readablilty!\r\n"
              "Alert Pell to this problem AT ONCE!!!\r\n");
    EXPECT_EQ(readfile("DIALDEX.DAT"), bytes);  // left as it was
  }
  writefile("DIALDEX.DAT", plainboard("1", "x", "fast"));
  EXPECT_EQ(exitcodeof([] { loadboards(); }), 106);
}

TEST_F(BoardFile, AFileThatCannotBeWrittenEndsWithItsErrorNumber) {
  // Something that cannot be opened for reading and writing, even by root, counts as missing;
  // creating the built-in file over it then fails with "access denied".
  std::filesystem::create_directory("DIALDEX.DAT");
  EXPECT_FALSE(fileexists("DIALDEX.DAT"));
  EXPECT_EQ(exitcodeof([] { loadboards(); }), 5);
  EXPECT_TRUE(std::filesystem::is_directory("DIALDEX.DAT"));
  EXPECT_FALSE(fileexists(""));
}

// Another node saves between this run's load and its save.
void othernodewrites(const boardtable& list) {
  std::string bytes = formatboards(list);
  writefile("DIALDEX.TMP.other", bytes);
  std::filesystem::rename("DIALDEX.TMP.other", "DIALDEX.DAT");
}

TEST_F(BoardFile, SaveAppliesThisRunsChangesToTheFileAsItStandsNow) {
  std::vector<boardrec> start;
  for (auto p : {"5000000000", "3000000000", "8000000000", "1000000000"}) {
    start.push_back(makeboard(p));
  }
  writefile("DIALDEX.DAT", formatboards(chain(start)));
  loadboards();
  boardstate& st = boards();

  // This run: deletes 3…, adds 7…, adds 9…, sorts by number forward.
  std::string gone(st.boardlist[1]);
  st.boardlist.erase(1);
  st.changes.push_back({listchange::remove, gone});
  for (auto p : {"7000000000", "9000000000"}) {
    st.changes.push_back({listchange::add, boardlines(makeboard(p, "mine"))});
  }
  st.changes.push_back({listchange::sort, {}, sortkey::number, true});
  st.listchanged = true;

  // Meanwhile another node deleted 5…, changed 8… and added 9… and 2….
  std::vector<boardrec> other;
  other.push_back(makeboard("3000000000"));
  other.push_back(makeboard("8000000000", "renamed"));
  other.push_back(makeboard("1000000000"));
  other.push_back(makeboard("9000000000", "theirs"));
  other.push_back(makeboard("2000000000"));
  othernodewrites(chain(other));

  saveboards();
  readoutcome saved = parseboards(readfile("DIALDEX.DAT"));
  ASSERT_EQ(saved.result, readoutcome::ok);
  EXPECT_EQ(phones(saved.list),
            (std::vector<std::string>{"1000000000", "2000000000", "7000000000", "8000000000",
                                      "9000000000"}));
  // Their 9… stays (the add would have been refused); their 8… stays as they changed it.
  EXPECT_EQ(saved.list.name(4), "theirs");
  EXPECT_EQ(saved.list.name(3), "renamed");
  EXPECT_FALSE(listchanged());
  // The saved list is the run's list from now on; a second save writes nothing.
  EXPECT_EQ(formatboards(st.boardlist), readfile("DIALDEX.DAT"));
  saveboards();
}

TEST_F(BoardFile, ASaveOverAFileDeletedOrDamagedMeanwhileWritesThisRunsList) {
  loadboards();
  boards().boardlist.append(makeboard("5551234567"));
  boards().changes.push_back({listchange::add, boardlines(makeboard("5551234567"))});
  boards().listchanged = true;
  std::filesystem::remove("DIALDEX.DAT");
  saveboards();
  std::vector<std::string> mine = {"3025550198", "5551234567"};
  EXPECT_EQ(phones(parseboards(readfile("DIALDEX.DAT")).list), mine);

  sortlist(boards().boardlist, sortkey::number, false);
  boards().changes.push_back({listchange::sort, {}, sortkey::number, false});
  boards().listchanged = true;
  writefile("DIALDEX.DAT", "garbage");
  saveboards();
  std::reverse(mine.begin(), mine.end());
  EXPECT_EQ(phones(parseboards(readfile("DIALDEX.DAT")).list), mine);
}

// Nodes may share one list through symbolic links named DIALDEX.DAT in their own directories.
TEST_F(BoardFile, NodesLinkedToOneSharedListSaveIntoItAndKeepTheirLinks) {
  namespace fs = std::filesystem;
  fs::create_directories("shared");
  writefile("shared/DIALDEX.DAT", builtinfile());
  fs::create_directory("node1");
  fs::create_symlink("../shared/DIALDEX.DAT", "node1/DIALDEX.DAT");
  fs::create_directory("node2");
  fs::create_symlink(dir.path() / "shared/DIALDEX.DAT", "node2/DIALDEX.DAT");
  auto addboard = [](std::string_view phone) {
    boardstate& st = boards();
    st.boardlist.append(makeboard(phone));
    st.changes.push_back({listchange::add, boardlines(makeboard(phone))});
    st.listchanged = true;
  };

  fs::current_path(dir.path() / "node1");
  loadboards();
  addboard("5551110001");
  // Meanwhile another node saves the shared list with a board of its own.
  boardtable other = parseboards(builtinfile()).list;
  other.append(makeboard("5552220002"));
  writefile("../shared/other.tmp", formatboards(other));
  fs::rename("../shared/other.tmp", "../shared/DIALDEX.DAT");
  saveboards();
  fs::current_path(dir.path() / "node2");
  loadboards();
  EXPECT_EQ(phones(boards().boardlist),
            (std::vector<std::string>{"3025550198", "5552220002", "5551110001"}));
  addboard("5553330003");
  saveboards();
  fs::current_path(dir.path());

  EXPECT_EQ(phones(parseboards(readfile("shared/DIALDEX.DAT")).list),
            (std::vector<std::string>{"3025550198", "5552220002", "5551110001", "5553330003"}));
  for (const char* node : {"node1", "node2"}) {
    EXPECT_TRUE(fs::is_symlink(fs::path(node) / "DIALDEX.DAT")) << node;
    EXPECT_FALSE(fs::exists(fs::path(node) / "DIALDEX.LCK")) << node;
  }
  EXPECT_TRUE(fs::exists("shared/DIALDEX.LCK"));
  EXPECT_FALSE(fs::exists("shared/DIALDEX.TMP"));
  // The saved list keeps the access rights it had.
  fs::permissions("shared/DIALDEX.DAT", fs::perms::owner_read | fs::perms::owner_write |
                                            fs::perms::group_read | fs::perms::group_write);
  fs::current_path(dir.path() / "node1");
  loadboards();
  addboard("5554440004");
  saveboards();
  fs::current_path(dir.path());
  EXPECT_EQ(fs::status("shared/DIALDEX.DAT").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::group_write);

  // A link whose list does not exist yet gets the built-in list created where it points.
  fs::create_directory("node3");
  fs::create_symlink("../shared/OTHER.DAT", "node3/DIALDEX.DAT");
  fs::current_path(dir.path() / "node3");
  loadboards();
  fs::current_path(dir.path());
  EXPECT_TRUE(fs::is_symlink("node3/DIALDEX.DAT"));
  EXPECT_EQ(readfile("shared/OTHER.DAT"), builtinfile());
}

// A delete takes the board as this run saw it, whole: a board another node changed meanwhile
// (any field, the phone kept) stays as that node left it, and one it deleted stays deleted.
TEST(ApplyChanges, ADeleteTakesOnlyTheBoardAsThisRunSawIt) {
  const boardrec unchanged = makeboard("5550000001");
  const boardrec seen = makeboard("5550000002", "Old Name");
  const boardrec theirs = makeboard("5550000002", "New Name");
  const boardrec deletedtoo = makeboard("5550000003");
  boardtable list = chain({unchanged, theirs, makeboard("5550000004")});
  std::vector<listchange> changes;
  for (const boardrec& b : {unchanged, seen, deletedtoo})
    changes.push_back({listchange::remove, boardlines(b)});
  applychanges(list, changes);
  EXPECT_EQ(phones(list), (std::vector<std::string>{"5550000002", "5550000004"}));
  EXPECT_EQ(list.name(0), "New Name");
}

TEST(ApplyChanges, AnEmptiedListIsSavedAsTheBuiltInFile) {
  boardtable list = chain({makeboard("5551234567")});
  std::vector<listchange> changes;
  changes.push_back({listchange::remove, std::string(list[0])});
  applychanges(list, changes);
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(formatboards(list), builtinfile());
}

}  // namespace
}  // namespace boardlist
