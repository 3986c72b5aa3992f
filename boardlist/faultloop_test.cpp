// Dialdex's durable changes with each of their file calls failing in turn: the save of a run's
// confirmed edits, the same save merging them into a list another node saved meanwhile, and
// the creation of COLORS.DAT. Whatever failed, DIALDEX.DAT reads whole and is the list before
// or after the save (and COLORS.DAT is missing or complete); a failure ends the program with
// its DOS error number after a line naming the file; a save that ended normally is on file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "boardlist/boardfile.h"
#include "boardlist/boardsave.h"
#include "boardlist/testboards.h"
#include "colorcodes/colorsfile.h"
#include "colorcodes/testconsole.h"
#include "platform/faultloop_testsupport.h"
#include "platform/posixfs.h"

namespace boardlist {
namespace {

platform::PosixFileSystem posix;  // the test's scratch directories are real

namespace fs = std::filesystem;
using colorcodes::testing::exitcodeof;
using colorcodes::testing::testconsole;
using colorcodes::testing::visible;
using platform::testing::faultloop;

std::optional<std::string> readfile(const char* name) {
  std::ifstream in(name, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writefile(const char* name, std::string_view bytes) {
  std::ofstream(name, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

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

class DialdexFaultLoop : public ::testing::Test {
 protected:
  void TearDown() override {
    boards().boardlist.clear();
    boards().changes.clear();
    boards().listchanged = false;
  }
  // A fresh directory state: the list on file, loaded, and one board added as the add command
  // records it; with `theirs`, another node's list replaces the file before the save.
  void fresh(const std::optional<std::string>& theirs) {
    for (const auto& e : fs::directory_iterator(".")) fs::remove_all(e.path());
    writefile("DIALDEX.DAT", before);
    boards().boardlist.clear();
    boards().changes.clear();
    ASSERT_EQ(exitcodeof([] { loadboards(); }), -1);
    std::string lines = boardlines(added);
    boards().boardlist.append(lines);
    boards().changes.push_back(listchange{listchange::add, lines});
    boards().listchanged = true;
    if (theirs) writefile("DIALDEX.DAT", *theirs);
    con.output();
  }

  struct outcome {
    int code;
    std::string shown;
  };
  outcome save() {
    int code = exitcodeof([] { saveboards(); });
    return {code, visible(con.output())};
  }

  // The file reads whole and is one of the lists it may be; a failure is named and numbered.
  void judge(const outcome& o, int err, const std::string& old, const std::string& saved) {
    std::optional<std::string> now = readfile("DIALDEX.DAT");
    ASSERT_TRUE(now);
    EXPECT_EQ(parseboards(*now).result, readoutcome::ok);
    if (err == 0) {
      EXPECT_EQ(o.code, -1);
    }
    if (o.code == -1) {
      EXPECT_EQ(*now, saved) << "a save that ended normally is on file";
      return;
    }
    EXPECT_TRUE(*now == old || *now == saved);
    EXPECT_EQ(o.code, platform::doserror(err));
    EXPECT_NE(o.shown.find("Dialdex Error " + std::to_string(o.code)), std::string::npos) << o.shown;
  }

  testing::scratchdir dir;
  testconsole con;
  const std::string before = listof({board("5550001111", "Mine")});
  const boardrec added = board("5550002222", "Added here");
};

TEST_F(DialdexFaultLoop, SavingTheRunsEdits) {
  std::string saved = listof({board("5550001111", "Mine"), added});
  faultloop(
      "board list save", [&] { fresh(std::nullopt); }, [&] { return save(); },
      [&](const outcome& o, int64_t, int err) { judge(o, err, before, saved); });
}

TEST_F(DialdexFaultLoop, MergingIntoAListAnotherNodeSaved) {
  std::string theirs = listof({board("5550001111", "Mine"), board("5550003333", "Theirs")});
  std::string merged = listof({board("5550001111", "Mine"), board("5550003333", "Theirs"), added});
  faultloop(
      "board list merge", [&] { fresh(theirs); }, [&] { return save(); },
      [&](const outcome& o, int64_t, int err) { judge(o, err, theirs, merged); });
}

TEST_F(DialdexFaultLoop, CreatingColours) {
  std::string defaults = colorcodes::defaultcolours();
  faultloop(
      "COLORS.DAT creation", [&] { fs::remove("COLORS.DAT"); con.output(); },
      [&] {
        int code = exitcodeof([] { colorcodes::loadcolours(posix); });
        return outcome{code, visible(con.output())};
      },
      [&](const outcome& o, int64_t, int err) {
        std::optional<std::string> now = readfile("COLORS.DAT");
        if (err == 0) {
          EXPECT_EQ(o.code, -1);
        }
        if (o.code == -1) {
          EXPECT_EQ(now, defaults);
          return;
        }
        EXPECT_TRUE(!now || *now == defaults) << "never a part of the file";
        EXPECT_EQ(o.code, platform::doserror(err));
        EXPECT_NE(o.shown.find("Dialdex Error " + std::to_string(o.code)), std::string::npos) << o.shown;
        EXPECT_NE(o.shown.find(") on COLORS.DAT - warn"), std::string::npos) << o.shown;
      });
}

}  // namespace
}  // namespace boardlist
