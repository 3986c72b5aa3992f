/*
 * Exercises replacefile and sweepleftovers on real files in a scratch directory made afresh for
 * each test. The tests set up files, links or directories, make the call, then compare contents,
 * modes and the sorted list of names, so a stray temporary shows up as well as wrong contents.
 * Most calls go through posix. The fault test goes through faulty, which wraps the same files: a
 * run without a fault counts the calls, and that count bounds the runs that fail them one by one.
 */
#include "platform/replace.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "platform/scratchdir_testsupport.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

class ReplaceTest : public testing::ScratchDirTest {
 protected:
  // Uses lstat, so a link reports its own mode and not its target's. A missing name gives 0, which
  // matches none of the modes expected here.
  unsigned modeof(const std::string& name) const {
    struct stat st;
    return ::lstat(at(name).c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }
  // Sorted because directory_iterator promises no order, and the tests compare whole lists.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // tempname is a view, so the text passed in must outlive the options; the callers here pass
  // literals.
  ReplaceOptions fixed(std::string_view temp) const {
    ReplaceOptions o;
    o.tempname = temp;
    return o;
  }
};

// Whatever a co-user leaves at the fixed temporary name, the save works, writes nothing through
// it, and the target becomes a plain file with the new contents.
TEST_F(ReplaceTest, NothingPlantedAtTheTemporaryNameIsWrittenThrough) {
  struct planted {
    const char* what;
    std::function<void()> plant;
    bool stays;  // still there afterwards (not a leftover the primitive may remove)
  };
  const std::vector<planted> cases = {
      {"link to a private file", [&] { fs::create_symlink(at("private"), at("LIST.TMP")); }, false},
      {"dangling link", [&] { fs::create_symlink(at("nowhere"), at("LIST.TMP")); }, false},
      {"directory", [&] { fs::create_directory(at("LIST.TMP")); }, true},
      {"leftover file", [&] { write("LIST.TMP", "half a list"); }, false},
  };
  for (const planted& c : cases) {
    SCOPED_TRACE(c.what);
    // The directory planted at LIST.TMP outlives its case, and the next case could not write its
    // leftover file there, so each case starts from an empty directory.
    fs::remove_all(dir);
    fs::create_directory(dir);
    write("LIST.DAT", "old", 0664);
    write("private", "secret", 0600);
    c.plant();
    FileResult r = replacefile(posix, at("LIST.DAT"), "new list", fixed("LIST.TMP"));
    ASSERT_TRUE(r.ok()) << r.err;
    EXPECT_EQ(read("LIST.DAT"), "new list");
    EXPECT_FALSE(fs::is_symlink(at("LIST.DAT")));
    EXPECT_EQ(modeof("LIST.DAT"), 0664u);
    EXPECT_EQ(read("private"), "secret");
    EXPECT_EQ(modeof("private"), 0600u);
    EXPECT_FALSE(fs::exists(at("nowhere")));
    std::vector<std::string> expect = {"LIST.DAT", "private"};
    // Uppercase sorts before lowercase, so LIST.TMP belongs between LIST.DAT and private.
    if (c.stays) expect.insert(expect.begin() + 1, "LIST.TMP");
    EXPECT_EQ(entries(), expect);
  }
}

TEST_F(ReplaceTest, NewFilesTakeTheBoardsModeWhateverTheUmask) {
  // The umask is process-wide, hence the restore at the end. With 022 a plain create asking for
  // 0660 would yield 0640, so the modes expected below show whether the umask was overridden.
  mode_t old = ::umask(022);
  write("BOARD.DAT", "model", 0660);
  ASSERT_TRUE(replacefile(posix, at("A.DAT"), "a", {"", at("BOARD.DAT")}).ok());
  EXPECT_EQ(modeof("A.DAT"), 0660u) << "the board file's mode";
  write("B.DAT", "old", 0640);
  ASSERT_TRUE(replacefile(posix, at("B.DAT"), "b", {"", at("BOARD.DAT")}).ok());
  // The old file's 0640 wins over the model's 0660.
  EXPECT_EQ(modeof("B.DAT"), 0640u) << "the replaced file's mode";
  ::chmod(dir.c_str(), 02775);
  ASSERT_TRUE(replacefile(posix, at("C.DAT"), "c").ok());
  EXPECT_EQ(modeof("C.DAT"), 0664u) << "a group's setgid directory";
  ::chmod(dir.c_str(), 0755);
  ASSERT_TRUE(replacefile(posix, at("D.DAT"), "d").ok());
  EXPECT_EQ(modeof("D.DAT"), 0644u) << "a private directory keeps the umask's mode";
  ::umask(old);
}

// Every call the replacement makes is failed in turn: the old file stays whole, no temporary is
// left, and the failure names the file and what was done to it.
TEST_F(ReplaceTest, AFaultAtAnyCallLeavesTheOldFileAndNoTemporary) {
  write("LIST.DAT", "old");
  faulty.reset();
  ASSERT_TRUE(replacefile(faulty, at("LIST.DAT"), "counting", fixed("LIST.TMP")).ok());
  const int64_t calls = faulty.calls();
  ASSERT_GE(calls, 4) << "open, write, fsync, rename at least";
  for (int err : {EIO, ENOSPC, EACCES}) {
    for (int64_t n = 1; n <= calls; ++n) {
      SCOPED_TRACE("call " + std::to_string(n) + " errno " + std::to_string(err));
      // An earlier pass may have left "new" in place, when only a call after the rename failed.
      write("LIST.DAT", "old");
      faulty.plan(testing::FaultyFileSystem::Fault::error, n, err);
      FileResult r = replacefile(faulty, at("LIST.DAT"), "new", fixed("LIST.TMP"));
      // Guards against a pass that proves nothing because the planned call was not reached.
      ASSERT_TRUE(faulty.fired());
      std::string now = read("LIST.DAT");
      if (r.ok()) {
        // Only the directory's flush, after the rename, may fail and leave the new file.
        EXPECT_EQ(now, "new");
        EXPECT_GT(n, 4);
      } else {
        EXPECT_EQ(r.err, err);
        EXPECT_NE(r.op, FileOp::None);
        EXPECT_EQ(r.path, at("LIST.TMP"));
        EXPECT_EQ(now, "old");
      }
      EXPECT_EQ(entries(), std::vector<std::string>{"LIST.DAT"});
    }
  }
}

TEST_F(ReplaceTest, SweepRemovesOnlyTheLayersOwnLeftovers) {
  write("private", "secret", 0600);
  write("UTEMP.DAT", "leftover");
  fs::create_symlink(at("private"), at("VTEMP.DAT"));
  fs::create_directory(at("CTEMP.DAT"));
  // Digits, a dash and digits after the fixed name mark a unique temporary; the "backup" suffix
  // below does not fit and must survive.
  write("UTEMP.DAT.123-4", "a unique leftover");
  write("UTEMP.DAT.backup", "not ours");
  constexpr std::string_view names[] = {"UTEMP.DAT", "VTEMP.DAT", "CTEMP.DAT"};
  EXPECT_TRUE(sweepleftovers(posix, dir, names));
  EXPECT_EQ(entries(), (std::vector<std::string>{"CTEMP.DAT", "UTEMP.DAT.backup", "private"}));
  EXPECT_EQ(read("private"), "secret");
  // CTEMP.DAT still stands at a swept name, but a directory is not removed and so does not count.
  EXPECT_FALSE(sweepleftovers(posix, dir, names));
}

}  // namespace
}  // namespace platform
