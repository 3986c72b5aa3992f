#include "platform/files.h"
#include "platform/posixfs.h"
#include "platform/replace.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

namespace fs = std::filesystem;

class FilesTest : public ::testing::Test {
 protected:
  PosixFileSystem posix;
  void SetUp() override {
    // mkdtemp overwrites the X's in place, so the template must be a writable array.
    char tmpl[] = "/tmp/platform-files-XXXXXX";
    dir = mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(dir); }
  // Parent directories are made first, since ofstream does not create them. The default text is
  // one byte long, which is the size the name test expects.
  void make(const std::string& rel, const std::string& text = "x") {
    fs::create_directories(fs::path(dir + "/" + rel).parent_path());
    std::ofstream(dir + "/" + rel) << text;
  }
  std::string dir;
};

TEST_F(FilesTest, DosNamesResolveCaselessWithEitherSeparator) {
  make("data/USER/name.dat");
  EXPECT_EQ(hostpath(posix, dir + "\\DATA\\user\\NAME.DAT"), dir + "/data/USER/name.dat");
  EXPECT_EQ(hostpath(posix, dir + "/data/User/Name.Dat"), dir + "/data/USER/name.dat");
  // A missing tail keeps the program's spelling so it can be created.
  EXPECT_EQ(hostpath(posix, dir + "\\Data\\MSGS\\N001.MSG"), dir + "/data/MSGS/N001.MSG");
  EXPECT_EQ(hostpath(posix, dir + "\\DATA\\"), dir + "/data/");
  EXPECT_TRUE(isordinaryfile(posix, dir + "\\DATA\\USER\\NAME.DAT"));
  EXPECT_FALSE(isordinaryfile(posix, dir + "\\DATA"));
  EXPECT_EQ(filelength(posix, dir + "/DATA/USER/NAME.DAT"), 1);
  EXPECT_EQ(filelength(posix, dir + "/nothing"), -1);
}

// A file that is seldom there is looked for by reading its directory once; what it finds is
// what the lookup of the name as spelled, then without regard to case, finds.
TEST_F(FilesTest, SeldomFilesAreFoundInAnyCaseInOnePass) {
  // Past the first read of a large directory: the entries come in more than one buffer.
  for (int i = 0; i < 300; ++i) make("big/FILLER" + std::to_string(i) + ".DAT");
  make("big/Override.Dat");
  make("node/intrqtrx.dat");
  make("both/x.dat");
  make("both/X.DAT");
  make("Upper/seldom.dat");
  make(".hidden");
  fs::create_directories(dir + "/node/SUB.DAT");
  fs::create_symlink("intrqtrx.dat", dir + "/node/LINKED.DAT");
  struct Case {
    std::string dospath, found;
  } cases[] = {
      {"/big/OVERRIDE.DAT", "/big/Override.Dat"},
      {"/node/INTRQTRX.DAT", "/node/intrqtrx.dat"},
      {"\\node\\IntrQtrx.dat", "/node/intrqtrx.dat"},
      {"/both/X.DAT", "/both/X.DAT"},  // the spelling given, when it is there, wins
      {"/both/x.dat", "/both/x.dat"},
      {"/upper/SELDOM.DAT", "/Upper/seldom.dat"},  // a directory of another case
      {"/node/linked.dat", "/node/LINKED.DAT"},    // a link to a file counts, as for isordinaryfile
      {"/node/NONE.DAT", ""},
      {"/node/sub.dat", ""},  // a directory is no file
      {"/.HIDDEN", ""},
      {"/node/.", ""},
      {"/missing/INTRQTRX.DAT", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dospath);
    EXPECT_EQ(findseldomfile(posix, dir + c.dospath), c.found.empty() ? "" : dir + c.found);
    EXPECT_EQ(isordinaryfile(posix, dir + c.dospath), !c.found.empty());
  }
}

// A file an open makes takes the mode of the board file it is given, found as spelled or in
// any case; a link at the board file's name gives no mode (the umask's rule then).
TEST_F(FilesTest, AMadeFileTakesTheModeOfItsBoardFile) {
  make("config.dat");
  ::chmod((dir + "/config.dat").c_str(), 0640);
  fs::create_symlink("config.dat", dir + "/LINK.DAT");
  struct Case {
    std::string model;
    unsigned mode;
  } cases[] = {{"/config.dat", 0640}, {"/CONFIG.DAT", 0640}, {"/LINK.DAT", 0600}, {"/NONE.DAT", 0600}};
  mode_t old = ::umask(077);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    std::string made = dir + "/MADE" + std::to_string(n++) + ".DAT";
    OpenResult r = openfile(posix, made, ReadWrite | Create, Share::DenyNone, dir + c.model);
    ASSERT_TRUE(r.file.isopen());
    struct stat st;
    ASSERT_EQ(::stat(made.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, c.mode);
  }
  ::umask(old);
}

TEST_F(FilesTest, HiddenFilesAreNotOrdinary) {
  make(".hidden");
  EXPECT_FALSE(isordinaryfile(posix, dir + "/.hidden"));
}

TEST_F(FilesTest, SharingModesRefuseConflictingOpens) {
  make("F.DAT");
  std::string f = dir + "/F.DAT";
  {
    OpenResult reader1 = openfile(posix, f, ReadOnly, Share::DenyWrite);
    ASSERT_TRUE(reader1.file.isopen());
    OpenResult reader2 = openfile(posix, f, ReadOnly, Share::DenyWrite);
    EXPECT_TRUE(reader2.file.isopen()) << "readers share";
    OpenResult writer = openfile(posix, f, ReadWrite, Share::DenyAll);
    EXPECT_FALSE(writer.file.isopen());
    EXPECT_TRUE(writer.result.denied());
  }
  OpenResult writer = openfile(posix, f, WriteOnly | Append, Share::DenyAll);
  ASSERT_TRUE(writer.file.isopen());
  EXPECT_TRUE(openfile(posix, f, ReadOnly, Share::DenyWrite).result.denied());
  EXPECT_TRUE(openfile(posix, f, ReadWrite, Share::DenyNone).file.isopen()) << "deny-none takes no lock";
}

TEST_F(FilesTest, TruncateWaitsForTheLock) {
  make("T.DAT", "keep me");
  std::string f = dir + "/T.DAT";
  OpenResult holder = openfile(posix, f, ReadOnly, Share::DenyWrite);
  ASSERT_TRUE(holder.file.isopen());
  EXPECT_FALSE(openfile(posix, f, WriteOnly | Truncate, Share::DenyAll).file.isopen());
  EXPECT_EQ(filelength(posix, f), 7) << "a refused open must not truncate";
}

TEST_F(FilesTest, RegionLocksAreSeenByOtherOpens) {
  make("NODE.DAB", std::string(45, '\0'));
  std::string f = dir + "/NODE.DAB";
  OpenResult a = openfile(posix, f, ReadWrite, Share::DenyNone);
  OpenResult b = openfile(posix, f, ReadWrite, Share::DenyNone);
  ASSERT_TRUE(a.file.isopen() && b.file.isopen());
  ASSERT_TRUE(a.file.trylockregion(15, 15));
  EXPECT_FALSE(a.file.regionlockedbyother(15, 15)) << "own locks do not count";
  EXPECT_TRUE(b.file.regionlockedbyother(15, 15));
  EXPECT_FALSE(b.file.regionlockedbyother(0, 15));
  EXPECT_FALSE(b.file.trylockregion(20, 1));
  EXPECT_TRUE(b.file.trylockregion(30, 15));
  a.file.unlockregion(15, 15);
  EXPECT_TRUE(b.file.trylockregion(15, 15));
}

TEST_F(FilesTest, OpenErrorsMapToDosNumbers) {
  OpenResult missing = openfile(posix, dir + "/none.dat", ReadOnly, Share::DenyWrite);
  EXPECT_TRUE(missing.result.notfound());
  EXPECT_EQ(doserror(missing.result.err), 2);
  make("plain");
  OpenResult path = openfile(posix, dir + "/plain/sub.dat", ReadOnly, Share::DenyWrite);
  EXPECT_EQ(doserror(path.result.err), 3);
  EXPECT_EQ(doserror(ENOSPC), 101);
  EXPECT_EQ(doserror(EACCES), 5);
}

TEST_F(FilesTest, RefreshViewChangesNeitherSizeNorBytes) {
  // Empty, one byte, a whole block and a bit: on a local disk the file is left as it was, its
  // modification time too (a run that only reads must not look like a change to other nodes).
  for (const std::string& text : {std::string(), std::string("x"), std::string(4097, 'r')}) {
    make("VIEW.DAT", text);
    auto stamp = fs::last_write_time(dir + "/VIEW.DAT");
    for (unsigned mode : {unsigned(ReadWrite), unsigned(ReadOnly)}) {
      OpenResult r = openfile(posix, dir + "/VIEW.DAT", mode, Share::DenyNone);
      ASSERT_TRUE(r.file.isopen());
      EXPECT_TRUE(r.file.refreshview().ok()) << text.size() << " bytes, mode " << mode;
      EXPECT_EQ(r.file.size(), static_cast<int64_t>(text.size()));
    }
    std::string back;
    ASSERT_TRUE(readwholefile(posix, dir + "/VIEW.DAT", back).ok());
    EXPECT_EQ(back, text);
    EXPECT_EQ(fs::last_write_time(dir + "/VIEW.DAT"), stamp);
  }
}

TEST_F(FilesTest, ReplaceFileSwapsWholeContents) {
  make("LIST.DAT", "old");
  std::string f = dir + "/list.dat";
  EXPECT_TRUE(replacefile(posix, f, "new contents").ok());
  std::string back;
  ASSERT_TRUE(readwholefile(posix, f, back).ok());
  EXPECT_EQ(back, "new contents");
  int entries = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(dir)) ++entries;
  EXPECT_EQ(entries, 1) << "no temporary file left behind";
  EXPECT_FALSE(replacefile(posix, dir + "/missing-dir/x.dat", "x").ok());
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

TEST_F(FilesTest, ReplacingThroughASymlinkKeepsTheLinkAndTheMode) {
  make("shared/LIST.DAT", "old");
  std::string shared = dir + "/shared/LIST.DAT";
  ::chmod(shared.c_str(), 0640);
  fs::create_directories(dir + "/node1");
  fs::create_symlink("../shared/LIST.DAT", dir + "/node1/LIST.DAT");
  EXPECT_EQ(finalpath(posix, dir + "/node1/list.dat"), dir + "/node1/../shared/LIST.DAT");
  EXPECT_EQ(finalpath(posix, shared), shared);
  ASSERT_TRUE(replacefile(posix, finalpath(posix, dir + "/node1/LIST.DAT"), "new").ok());
  EXPECT_TRUE(fs::is_symlink(dir + "/node1/LIST.DAT"));
  std::string back;
  ASSERT_TRUE(readwholefile(posix, shared, back).ok());
  EXPECT_EQ(back, "new");
  EXPECT_EQ(fs::status(shared).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

}  // namespace
}  // namespace platform
