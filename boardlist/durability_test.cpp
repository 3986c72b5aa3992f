// Dialdex's durable changes on a disk that goes wrong at each of their calls in turn
// (durabilityloop.h): the save of a run's confirmed edits, the same save merging them into a
// list another node saved meanwhile, and the creation of COLORS.DAT. Whatever went wrong,
// DIALDEX.DAT reads whole and is the list before or after the save (and COLORS.DAT is missing
// or complete); a failure ends the program with its DOS error number after a line naming the
// file; a save that ended normally is on file, power lost or not.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "boardlist/boardfile.h"
#include "boardlist/boardsave.h"
#include "boardlist/testboards.h"
#include "colorcodes/colorsfile.h"
#include "colorcodes/testconsole.h"
#include "platform/testing/durabilityloop.h"

namespace boardlist {
namespace {

using colorcodes::testing::exitcodeof;
using colorcodes::testing::testconsole;
using colorcodes::testing::visible;
using platform::testing::durabilityloop;
using platform::testing::Mishap;
using platform::testing::Trial;

boardrec board(std::string_view phone, std::string_view name) {
  boardrec b;
  b.phone = phone;
  b.name = name;
  b.speed = 2400;
  b.modemtype = "v32";
  b.filedby = "Ann";
  return b;
}

// The list as the run read it, and another node's list saved after that.
std::string listof(std::initializer_list<boardrec> extra) {
  boardtable t = parseboards(builtinfile()).list;
  for (const boardrec& b : extra) t.append(b);
  return formatboards(t);
}

class DialdexDurability : public ::testing::Test {
 protected:
  void SetUp() override {
    disk.makedirs("/node1");
    disk.chdir("/node1");
    before = boards().files;
  }
  void TearDown() override {
    boards().boardlist.clear();
    boards().changes.clear();
    boards().listchanged = false;
    boards().files = before;
  }
  // The list on file, loaded, and one board added as the add command records it; with
  // `theirs`, another node's list replaces the file before the save.
  void fixture(const std::optional<std::string>& theirs) {
    disk.put("/node1/DIALDEX.DAT", mine);
    boards().files = &disk;
    ASSERT_EQ(exitcodeof([] { loadboards(); }), -1);
    loaded = boards().fileid;
    if (theirs) disk.put("/node1/DIALDEX.DAT", *theirs);
    con.output();
  }

  struct outcome {
    int code;
    std::string shown;
  };
  // The save, from the state the run had before it.
  outcome save(platform::FileSystem& fs) {
    boardstate& st = boards();
    st.files = &fs;
    st.boardlist = parseboards(mine).list;
    std::string lines = boardlines(added);
    st.boardlist.append(lines);
    st.changes = {listchange{listchange::add, lines}};
    st.listchanged = true;
    st.fileid = loaded;
    int code = exitcodeof([] { saveboards(); });
    st.files = &disk;
    return {code, visible(con.output())};
  }

  // The file reads whole and is one of the lists it may be; a failure is named and numbered.
  void judge(const outcome& o, const Trial& t, const std::string& old, const std::string& saved) {
    std::optional<std::string> now = disk.get("/node1/DIALDEX.DAT");
    ASSERT_TRUE(now);
    EXPECT_EQ(parseboards(*now).result, readoutcome::ok);
    if (t.mishap == Mishap::none || t.mishap == Mishap::shortwrite) {
      EXPECT_EQ(o.code, -1);
    }
    if (t.told && o.code == -1) {
      EXPECT_EQ(*now, saved) << "a save that ended normally is on file";
      return;
    }
    EXPECT_TRUE(*now == old || *now == saved);
    if (o.code == -1) return;
    if (t.mishap == Mishap::fault) {
      EXPECT_EQ(o.code, platform::doserror(t.err));
    }
    EXPECT_NE(o.shown.find("Dialdex Error " + std::to_string(o.code)), std::string::npos) << o.shown;
  }

  platform::testing::MemoryFileSystem disk;
  platform::FileSystem* before = nullptr;
  platform::fileidentity loaded;
  testconsole con;
  const std::string mine = listof({board("5550001111", "Mine")});
  const boardrec added = board("5550002222", "Added here");
};

TEST_F(DialdexDurability, SavingTheRunsEdits) {
  fixture(std::nullopt);
  std::string saved = listof({board("5550001111", "Mine"), added});
  durabilityloop(
      "board list save", disk, [&](platform::FileSystem& fs) { return save(fs); },
      [&](const outcome& o, const Trial& t) { judge(o, t, mine, saved); });
}

TEST_F(DialdexDurability, MergingIntoAListAnotherNodeSaved) {
  std::string theirs = listof({board("5550001111", "Mine"), board("5550003333", "Theirs")});
  std::string merged = listof({board("5550001111", "Mine"), board("5550003333", "Theirs"), added});
  fixture(theirs);
  durabilityloop(
      "board list merge", disk, [&](platform::FileSystem& fs) { return save(fs); },
      [&](const outcome& o, const Trial& t) { judge(o, t, theirs, merged); });
}

TEST_F(DialdexDurability, CreatingColours) {
  std::string defaults = colorcodes::defaultcolours();
  con.output();
  durabilityloop(
      "COLORS.DAT creation", disk,
      [&](platform::FileSystem& fs) {
        int code = exitcodeof([&] { colorcodes::loadcolours(fs); });
        return outcome{code, visible(con.output())};
      },
      [&](const outcome& o, const Trial& t) {
        std::optional<std::string> now = disk.get("/node1/COLORS.DAT");
        if (t.mishap == Mishap::none || t.mishap == Mishap::shortwrite) {
          EXPECT_EQ(o.code, -1);
        }
        if (o.code == -1 && t.told) {
          EXPECT_EQ(now, defaults);
          return;
        }
        EXPECT_TRUE(!now || *now == defaults) << "never a part of the file";
        if (o.code == -1) return;
        if (t.mishap == Mishap::fault) {
      EXPECT_EQ(o.code, platform::doserror(t.err));
    }
        EXPECT_NE(o.shown.find("Dialdex Error " + std::to_string(o.code)), std::string::npos) << o.shown;
        EXPECT_NE(o.shown.find(") on COLORS.DAT - warn"), std::string::npos) << o.shown;
      });
}

}  // namespace
}  // namespace boardlist
