// Replacement that keeps the replaced file as a backup and writes over the previous backup.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/replace.h"
#include "platform/scratchdir_testsupport.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

class ReplaceBackup : public testing::ScratchDirTest {
 protected:
  struct stat look(const std::string& name) const {
    struct stat st {};
    ::lstat(at(name).c_str(), &st);
    return st;
  }
  FileResult replace(std::string_view data) { return replace(data, posix); }
  FileResult replace(std::string_view data, FileSystem& through) {
    ReplaceOptions o;
    o.tempname = "LIST.TMP";
    o.backupname = "LIST.BAK";
    return replacefile(through, at("LIST.DAT"), data, o);
  }
};

TEST_F(ReplaceBackup, KeepsTheOldFileAndWritesOverTheLastBackupInPlace) {
  write("LIST.DAT", "first version, the longest of them", 0640);
  ASSERT_TRUE(replace("second").ok());
  EXPECT_EQ(read("LIST.DAT"), "second");
  EXPECT_EQ(read("LIST.BAK"), "first version, the longest of them");
  ino_t first = look("LIST.BAK").st_ino, second = look("LIST.DAT").st_ino;
  // The next replacement's temporary is that backup, cut to the new length, swapped in.
  ASSERT_TRUE(replace("third").ok());
  EXPECT_EQ(read("LIST.DAT"), "third");
  EXPECT_EQ(read("LIST.BAK"), "second");
  EXPECT_EQ(look("LIST.DAT").st_ino, first);
  EXPECT_EQ(look("LIST.BAK").st_ino, second);
  EXPECT_EQ(look("LIST.DAT").st_mode & 07777, 0640u);
  EXPECT_FALSE(fs::exists(at("LIST.TMP")));
  // Without an old file there is nothing to keep.
  fs::remove(at("LIST.DAT"));
  fs::remove(at("LIST.BAK"));
  ASSERT_TRUE(replace("fourth").ok());
  EXPECT_EQ(read("LIST.DAT"), "fourth");
  EXPECT_FALSE(fs::exists(at("LIST.BAK")));
}

// A co-user's link, second name of a file, FIFO or directory at the backup's name: nothing is
// written through it, the victim keeps its contents and mode, and the list is replaced.
TEST_F(ReplaceBackup, NothingPlantedAtTheBackupsNameIsWrittenThrough) {
  enum planted { symlink, hardlink, fifo, directory };
  for (planted p : {symlink, hardlink, fifo, directory}) {
    SCOPED_TRACE(p);
    write("VICTIM", "private", 0600);
    write("LIST.DAT", "old list", 0664);
    switch (p) {
      case symlink: fs::create_symlink(at("VICTIM"), at("LIST.BAK")); break;
      case hardlink: fs::create_hard_link(at("VICTIM"), at("LIST.BAK")); break;
      case fifo: ASSERT_EQ(::mkfifo(at("LIST.BAK").c_str(), 0666), 0); break;
      case directory: fs::create_directory(at("LIST.BAK")); break;
    }
    ASSERT_TRUE(replace("new list").ok());
    EXPECT_EQ(read("LIST.DAT"), "new list");
    EXPECT_TRUE(S_ISREG(look("LIST.DAT").st_mode));
    EXPECT_EQ(look("LIST.DAT").st_mode & 07777, 0664u);
    EXPECT_EQ(read("VICTIM"), "private");
    EXPECT_EQ(look("VICTIM").st_mode & 07777, 0600u);
    if (p == directory) {
      EXPECT_TRUE(fs::is_directory(at("LIST.BAK")));
    } else {
      EXPECT_TRUE(S_ISREG(look("LIST.BAK").st_mode));
      EXPECT_EQ(look("LIST.BAK").st_nlink, 1u);
      EXPECT_EQ(read("LIST.BAK"), "old list");
    }
    EXPECT_FALSE(fs::exists(at("LIST.TMP")));
    fs::remove_all(at("LIST.BAK"));
    fs::remove(at("VICTIM"));
  }
}

// A failure at any step leaves the list as it was and no temporary behind.
// A co-user who moves a file of their own to the temporary's name between the write and the
// exchange (the backup reused, or a fresh temporary) gets nothing of theirs put in place: the
// replacement fails, and the list on file is the old one.
TEST_F(ReplaceBackup, AFileMovedToTheTemporarysNameIsNeverPutInPlace) {
  for (bool reused : {true, false}) {
    SCOPED_TRACE(reused ? "the backup reused" : "a fresh temporary");
    fs::remove(at("LIST.BAK"));
    write("LIST.DAT", "old", 0664);
    if (reused) {
      ASSERT_TRUE(replace("old").ok());  // leaves a backup to write over
    }
    Replacement r;
    ReplaceOptions o;
    o.tempname = "LIST.TMP";
    o.backupname = "LIST.BAK";
    ASSERT_TRUE(r.begin(posix, at("LIST.DAT"), o).ok());
    ASSERT_TRUE(r.file().write(std::string_view("this run's")).ok());
    ASSERT_TRUE(r.finish().ok());
    write("planted", "the co-user's", 0664);
    fs::rename(at("planted"), r.temppath());
    EXPECT_EQ(r.install().err, ESTALE);
    EXPECT_EQ(read("LIST.DAT"), "old");
  }
}

TEST_F(ReplaceBackup, AFailedStepLeavesTheListAsItWas) {
  write("LIST.DAT", "old list");
  ASSERT_TRUE(replace("a version").ok());
  for (const char* kind : {"open", "write", "fsync", "rename"}) {
    faulty.counted = testing::callsnamed(kind);
    faulty.plan(testing::FaultyFileSystem::Fault::error, 1, EIO);
    EXPECT_FALSE(replace("never seen", faulty).ok()) << kind;
    EXPECT_TRUE(faulty.fired());
    EXPECT_EQ(read("LIST.DAT"), "a version");
    EXPECT_FALSE(fs::exists(at("LIST.TMP")));
  }
  ASSERT_TRUE(replace("at last").ok());
  EXPECT_EQ(read("LIST.DAT"), "at last");
  EXPECT_EQ(read("LIST.BAK"), "a version");
}

}  // namespace
}  // namespace platform
