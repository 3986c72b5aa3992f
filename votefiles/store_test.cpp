/*
 * Drives the store through real files in a scratch directory and checks what is left on disk. Each
 * test lays down voting files with applications named A0, A1 and so on, runs appends, votes or
 * removals, and then compares handles, file sizes and the raw text of CONFIG.DAT. Two votefiles
 * objects on one directory stand for two nodes. Failures and crashes are made by a fault layer
 * over the same directory; it is one global shared by the tests, so a planned fault has to be
 * reset before later steps use it.
 */
#include "votefiles/store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "doorkit/cantopen.h"
#include "platform/posixfs.h"
#include "platform/testing/faultyfs.h"
#include "votefiles/config.h"
#include "votefiles/recordbytes_testsupport.h"

namespace voting {
namespace {

platform::PosixFileSystem posix;  // the test's scratch directories are real
// The same files behind a fault to plan: failnth(kind, n, err) fails the nth call of that
// kind (faultyfs.h's callsnamed) from now on.
platform::testing::FaultyFileSystem faulty(posix);
// The filter is set before the plan because `n` counts only the calls the filter lets through.
// Calls made between this and the step under test count too, so plan the fault right before that
// step.
void failnth(const char* kind, int64_t n, int err) {
  faulty.counted = platform::testing::callsnamed(kind);
  faulty.plan(platform::testing::FaultyFileSystem::Fault::error, n, err);
}

namespace fs = std::filesystem;

application makeapp(const std::string& handle) {
  application app;
  newapplication(app);
  settext(app.user.handle, handle);
  settext(app.user.city, "Springfield, IL");
  return app;
}

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the generated name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/voting-store-XXXXXX";
    dir = mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(dir); }

  std::string path(const std::string& name) const { return dir + "/" + name; }
  // Reads in binary, so CR LF pairs compare exactly. A missing file yields an empty string, the
  // same as an empty file; use fs::exists where the difference matters.
  std::string slurp(const std::string& name) const {
    std::stringstream s;
    s << std::ifstream(path(name), std::ios::binary).rdbuf();
    return s.str();
  }
  // Truncates and rewrites an existing file under its own directory entry, so its permissions
  // stay. The temporary stream closes at the end of the statement, so the data can be read back as
  // soon as this returns.
  void writefile(const std::string& name, const std::string& data) const {
    std::ofstream(path(name), std::ios::binary) << data;
  }
  // Applications "A0".."A<n-1>" on file, count n, thresholds 3 and 2.
  void seed(int n) {
    // Only the four voting files are rewritten. A lock file, journal or temporary from an earlier
    // step of the same test stays, so a test that seeds twice must have dealt with those itself.
    writefile("CONFIG.DAT", std::to_string(n) + "\r\n3\r\n2\r\n20\r\n");
    testing::recordfilebytes files;
    for (int i = 0; i < n; ++i) files.append(makeapp("A" + std::to_string(i)));
    writefile("USERVOTE.DAT", files.uservote);
    writefile("WHOVOTED.DAT", files.whovoted);
    writefile("COMMENTS.DAT", files.comments);
  }
  // The handles on file, in slot order, read through a fresh run.
  std::vector<std::string> handles() const {
    // Not a passive look: the first read completes whatever change a journal holds, as every store
    // operation does. A test that wants to see the unfinished state must check sizes, count() or
    // the journal before it calls this. A failed read ends the list just as the end of the file
    // does, and shows up as missing handles.
    votefiles vf(posix, dir);
    std::vector<std::string> out;
    application app;
    while (vf.readapplication(app).status == storestatus::ok) out.emplace_back(textof(app.user.handle));
    return out;
  }
  // Parses the file directly and bypasses the store, so a count still waiting in the journal is
  // seen as not yet written.
  long count() const { return parseconfig(slurp("CONFIG.DAT")).pending; }
  std::set<std::string> entries() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename());
    return names;
  }
  // Reads up to and including the application with the given handle.
  static void readto(votefiles& vf, application& app, const std::string& handle) {
    // Starting from the front makes this work from any position. On return the wanted application
    // is the one read last, which is what changeapplication acts on.
    vf.rewindfiles();
    while (vf.readapplication(app).status == storestatus::ok && textof(app.user.handle) != handle) {}
    // The loop also ends when the handle is not on file, and this tells the two cases apart. A
    // failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_EQ(textof(app.user.handle), handle);
  }
  // Gives no note with the removal, so no note sender has to be set for these tests.
  static change removeit(application&) { return change::remove; }
  // Another node's removal of `handle`, committed but unfinished: CONFIG.NEW's rename fails,
  // so its journal stays for the next holder of the lock.
  void unfinishedremoval(const std::string& handle) {
    votefiles other(faulty, dir);
    application app;
    readto(other, app, handle);
    // Reset once the reading is done, so that the renames are counted from the removal itself. The
    // fifth comes after the record files have been replaced: they no longer hold the application
    // while CONFIG.DAT still counts it.
    faulty.reset();
    failnth("rename", 5, ENOSPC);
    changeresult r = other.changeapplication(app, removeit);
    faulty.reset();
    // Proves that the fault struck after the commit. Callers wrap this helper in
    // ASSERT_NO_FATAL_FAILURE, because a failure here would otherwise not stop them.
    ASSERT_EQ(r.unfinished.status, storestatus::failed);
  }

  std::string dir;
};

TEST_F(StoreTest, OneDecisionAmongFiveLeavesFourInOrder) {
  seed(5);
  votefiles vf(posix, dir);
  application app;
  readto(vf, app, "A2");
  changeresult r = vf.changeapplication(app, removeit);
  ASSERT_EQ(r.result.status, storestatus::ok);
  EXPECT_EQ(r.done, change::remove);
  // A slot takes 548 bytes in USERVOTE.DAT, 1880 in WHOVOTED.DAT and 590 in COMMENTS.DAT, so four
  // applications give 2192, 7520 and 2360 bytes. A difference in one file alone would mean the
  // three no longer line up by slot.
  EXPECT_EQ(fs::file_size(path("USERVOTE.DAT")), 4 * 548u);
  EXPECT_EQ(fs::file_size(path("WHOVOTED.DAT")), 4 * 1880u);
  EXPECT_EQ(fs::file_size(path("COMMENTS.DAT")), 4 * 590u);
  // Only the first value may change; the other lines and their CR LF endings must come through the
  // rewrite as they were.
  EXPECT_EQ(slurp("CONFIG.DAT"), "4\r\n3\r\n2\r\n20\r\n");
  EXPECT_EQ(handles(), (std::vector<std::string>{"A0", "A1", "A3", "A4"}));
  // Comparing the whole directory also shows that the journal and the temporaries are gone. The
  // lock file is meant to stay.
  EXPECT_EQ(entries(), (std::set<std::string>{"CONFIG.DAT", "USERVOTE.DAT", "WHOVOTED.DAT",
                                              "COMMENTS.DAT", "VOTING.LCK"}));
  // The run goes on with the application that followed the decided one.
  ASSERT_EQ(vf.readapplication(app).status, storestatus::ok);
  // A2 was at slot 2 and A3 has moved down into that slot, so the next read must look at slot 2
  // again. Stepping on to slot 3 would show A4 and skip A3.
  EXPECT_EQ(textof(app.user.handle), "A3");
  EXPECT_EQ(vf.removed(), 1);
}

TEST_F(StoreTest, DecidingTheOnlyApplicationEmptiesTheFiles) {
  seed(1);
  votefiles vf(posix, dir);
  application app;
  ASSERT_EQ(vf.readapplication(app).status, storestatus::ok);
  ASSERT_EQ(vf.changeapplication(app, removeit).result.status, storestatus::ok);
  // The files must remain, with length zero: a missing record file makes openfiles fail, while an
  // empty one just has nothing to read.
  for (const char* name : {"USERVOTE.DAT", "WHOVOTED.DAT", "COMMENTS.DAT"}) EXPECT_EQ(fs::file_size(path(name)), 0u);
  EXPECT_EQ(count(), 0);
  EXPECT_EQ(vf.readapplication(app).status, storestatus::end);
}

// Nodes that run as different users of one group share the files through their group bits: a
// file that a decision or an append replaces or creates keeps them.
TEST_F(StoreTest, ReplacedAndNewFilesKeepTheBoardsPermissions) {
  seed(3);
  const fs::perms shared = fs::perms::owner_read | fs::perms::owner_write |
                           fs::perms::group_read | fs::perms::group_write;
  for (const char* name : {"CONFIG.DAT", "USERVOTE.DAT", "WHOVOTED.DAT", "COMMENTS.DAT"})
    fs::permissions(path(name), shared);
  // This mask would strip the group's write bit from a newly created file, so the checks below
  // pass only if the store sets the mode explicitly. It is in force before the first operation,
  // and so covers the lock file as well.
  mode_t oldmask = ::umask(022);
  votefiles vf(posix, dir);
  application app;
  readto(vf, app, "A1");
  ASSERT_EQ(vf.changeapplication(app, removeit).result.status, storestatus::ok);
  ASSERT_EQ(appendapplication(posix, dir, makeapp("New")).status, storestatus::ok);
  for (const char* name : {"CONFIG.DAT", "USERVOTE.DAT", "WHOVOTED.DAT", "COMMENTS.DAT", "VOTING.LCK"}) {
    EXPECT_EQ(fs::status(path(name)).permissions() & fs::perms::all, shared) << name;
  }
  // Record files that an append creates take CONFIG.DAT's.
  for (const char* name : {"USERVOTE.DAT", "WHOVOTED.DAT", "COMMENTS.DAT"}) fs::remove(path(name));
  ASSERT_EQ(appendapplication(posix, dir, makeapp("First")).status, storestatus::ok);
  for (const char* name : {"USERVOTE.DAT", "WHOVOTED.DAT", "COMMENTS.DAT"}) {
    EXPECT_EQ(fs::status(path(name)).permissions() & fs::perms::all, shared) << name;
  }
  ::umask(oldmask);
}

TEST_F(StoreTest, RunWithoutDecisionTouchesNoFile) {
  seed(3);
  std::string before[] = {slurp("CONFIG.DAT"), slurp("USERVOTE.DAT"), slurp("WHOVOTED.DAT"), slurp("COMMENTS.DAT")};
  // The byte comparison would miss a file rewritten with identical contents; the modification time
  // catches that.
  auto stamp = fs::last_write_time(path("USERVOTE.DAT"));
  votefiles vf(posix, dir);
  ASSERT_EQ(vf.openfiles().status, storestatus::ok);
  application app;
  while (vf.readapplication(app).status == storestatus::ok) {
    EXPECT_EQ(vf.changeapplication(app, [](application&) { return change::leave; }).result.status, storestatus::ok);
  }
  std::string after[] = {slurp("CONFIG.DAT"), slurp("USERVOTE.DAT"), slurp("WHOVOTED.DAT"), slurp("COMMENTS.DAT")};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(after[i], before[i]);
  EXPECT_EQ(fs::last_write_time(path("USERVOTE.DAT")), stamp);
}

TEST_F(StoreTest, VoteIsWrittenInPlaceOnTheCountsAsTheyAreNow) {
  seed(3);
  votefiles mine(posix, dir), other(posix, dir);
  application a, b;
  readto(mine, a, "A1");
  readto(other, b, "A1");
  // Builds the decision for one voter. The number is captured by value because the returned
  // function outlives the parameter, and the vote is counted up on `cur`, the application on file,
  // never on the caller's copy.
  auto yes = [](int16_t voter) {
    return [voter](application& cur) {
      ++cur.user.yesvotes;
      addvoter(cur.who, voteside::yes, voter, "Voter " + std::to_string(voter));
      addcomment(cur.notes, "ok", "Voter");
      return change::writeback;
    };
  };
  ASSERT_EQ(other.changeapplication(b, yes(7)).result.status, storestatus::ok);
  // `a` still shows no votes; the vote lands on the file's count, not on the stale copy.
  ASSERT_EQ(mine.changeapplication(a, yes(8)).result.status, storestatus::ok);
  // The first vote took the count on file from 0 to 1 and this one took it to 2. `a` shows 2
  // because changeapplication hands back the application as it was written; adding to the stale
  // copy would have given 1 and lost voter 7.
  EXPECT_EQ(a.user.yesvotes, 2);
  application now;
  readto(other, now, "A1");
  EXPECT_EQ(now.user.yesvotes, 2);
  EXPECT_EQ(now.who.yesnum[0], 7);
  EXPECT_EQ(now.who.yesnum[1], 8);
  // The second comment landed in the second place, so the first voter's comment was not
  // overwritten.
  EXPECT_EQ(now.notes.used[1], 1);
  EXPECT_EQ(count(), 3);
  EXPECT_EQ(handles(), (std::vector<std::string>{"A0", "A1", "A2"}));
}

TEST_F(StoreTest, RemovalOnAnotherNodeNeitherMisplacesAVoteNorSkipsAnApplication) {
  seed(5);
  votefiles mine(posix, dir), other(posix, dir);
  application a, b;
  readto(mine, a, "A3");
  readto(other, b, "A1");
  ASSERT_EQ(other.changeapplication(b, removeit).result.status, storestatus::ok);
  // A3 is now at slot 2; the vote must reach it and nothing else.
  changeresult r = mine.changeapplication(a, [](application& cur) {
    EXPECT_EQ(textof(cur.user.handle), "A3");
    cur.user.novotes = 1;
    return change::writeback;
  });
  ASSERT_EQ(r.result.status, storestatus::ok);
  // The position follows the application from slot 3 to slot 2, and so the next read finds A4 at
  // slot 3 instead of running off the end.
  EXPECT_EQ(mine.slot(), 2);
  ASSERT_EQ(mine.readapplication(a).status, storestatus::ok);
  EXPECT_EQ(textof(a.user.handle), "A4");
  votefiles check(posix, dir);
  application c;
  while (check.readapplication(c).status == storestatus::ok) {
    // Looks at every application left, since a vote written by the old slot number would have
    // marked A4.
    EXPECT_EQ(c.user.novotes, textof(c.user.handle) == "A3" ? 1 : 0) << textof(c.user.handle);
  }
}

TEST_F(StoreTest, VoteOnAnApplicationDecidedElsewhereIsNotApplied) {
  seed(3);
  votefiles mine(posix, dir), other(posix, dir);
  application a, b;
  readto(mine, a, "A1");
  readto(other, b, "A1");
  ASSERT_EQ(other.changeapplication(b, removeit).result.status, storestatus::ok);
  bool called = false;
  changeresult r = mine.changeapplication(a, [&](application&) {
    called = true;
    return change::writeback;
  });
  EXPECT_EQ(r.result.status, storestatus::gone);
  EXPECT_FALSE(called);
  EXPECT_EQ(handles(), (std::vector<std::string>{"A0", "A2"}));
  EXPECT_EQ(count(), 2);
  // A1 can no longer be found by its contents, so the run goes on from the application that
  // followed it when it was read.
  ASSERT_EQ(mine.readapplication(a).status, storestatus::ok);
  EXPECT_EQ(textof(a.user.handle), "A2");
}

TEST_F(StoreTest, RunGoesOnAfterItsApplicationAndAnEarlierOneWereDecidedElsewhere) {
  seed(5);
  votefiles mine(posix, dir), other(posix, dir);
  application a, b;
  readto(mine, a, "A2");
  readto(other, b, "A1");
  ASSERT_EQ(other.changeapplication(b, removeit).result.status, storestatus::ok);
  ASSERT_EQ(other.readapplication(b).status, storestatus::ok);
  ASSERT_EQ(textof(b.user.handle), "A2");
  ASSERT_EQ(other.changeapplication(b, removeit).result.status, storestatus::ok);
  // This run stood on A2 at slot 2, and A3 has since moved from slot 3 to slot 1. Going on by slot
  // number would show A4 next, so the remembered follower has to be looked up by its contents.
  ASSERT_EQ(mine.readapplication(a).status, storestatus::ok);
  EXPECT_EQ(textof(a.user.handle), "A3");  // A0 A3 A4 on file: nothing skipped
}

TEST_F(StoreTest, AppendGoesToTheEndAndRaisesTheCount) {
  seed(2);
  ASSERT_EQ(appendapplication(posix, dir, makeapp("New")).status, storestatus::ok);
  EXPECT_EQ(handles(), (std::vector<std::string>{"A0", "A1", "New"}));
  EXPECT_EQ(slurp("CONFIG.DAT"), "3\r\n3\r\n2\r\n20\r\n");
  EXPECT_EQ(fs::file_size(path("COMMENTS.DAT")), 3 * 590u);
  // Appended during another node's run, it is not lost when that run decides one.
  votefiles vf(posix, dir);
  application app;
  readto(vf, app, "A0");
  // Appended after `vf` took its position. The removal must copy the applications on file now, not
  // those known when A0 was read: 2 seeded, 2 appended and 1 removed leave 3.
  ASSERT_EQ(appendapplication(posix, dir, makeapp("Later")).status, storestatus::ok);
  ASSERT_EQ(vf.changeapplication(app, removeit).result.status, storestatus::ok);
  EXPECT_EQ(handles(), (std::vector<std::string>{"A1", "New", "Later"}));
  EXPECT_EQ(count(), 3);
}

TEST_F(StoreTest, AppendCreatesMissingRecordFilesAndRepairsAnUnreadableCount) {
  writefile("CONFIG.DAT", "x\n3\n");
  ASSERT_EQ(appendapplication(posix, dir, makeapp("First")).status, storestatus::ok);
  EXPECT_EQ(handles(), (std::vector<std::string>{"First"}));
  // The first line is no number, so it is kept as text and a new first line goes in front of it.
  // The count comes from the records on file, here the one just appended.
  EXPECT_EQ(slurp("CONFIG.DAT"), "1\r\nx\n3\n");
}

TEST_F(StoreTest, AppendKeepsTheNewRecordsTogetherInDamagedFiles) {
  seed(2);
  // USERVOTE.DAT holds two full records, so the new application belongs at slot 2 in all three
  // files. Here the file ends inside slot 1, which must be filled up first; in COMMENTS.DAT a
  // zero-filled surplus record already sits at slot 2 and is overwritten. Both files end at
  // exactly three records.
  fs::resize_file(path("WHOVOTED.DAT"), 1 * 1880 + 10);  // a record and a bit
  fs::resize_file(path("COMMENTS.DAT"), 3 * 590);        // one more than the applications
  ASSERT_EQ(appendapplication(posix, dir, makeapp("New")).status, storestatus::ok);
  EXPECT_EQ(fs::file_size(path("WHOVOTED.DAT")), 3 * 1880u);
  EXPECT_EQ(fs::file_size(path("COMMENTS.DAT")), 3 * 590u);
  votefiles vf(posix, dir);
  application app;
  readto(vf, app, "New");
  // These are a new application's own texts, so reading them back shows that its voter and comment
  // records were found at the same slot as its handle.
  EXPECT_EQ(textof(app.who.yesname[0]), "No One");
  EXPECT_EQ(textof(app.notes.text[0]), "None");
}

TEST_F(StoreTest, ChangesBringAWrongCountAndUnequalFilesBackToTheRecords) {
  seed(3);
  // 1000 bytes are one record of 548 and 452 bytes over. USERVOTE.DAT decides how many
  // applications there are, so the second and third records of the other two files go as well when
  // A0 is removed.
  fs::resize_file(path("USERVOTE.DAT"), 1000);  // cut short: one full record left
  votefiles vf(posix, dir);
  application app;
  readto(vf, app, "A0");
  ASSERT_EQ(vf.changeapplication(app, removeit).result.status, storestatus::ok);
  for (const char* name : {"USERVOTE.DAT", "WHOVOTED.DAT", "COMMENTS.DAT"}) EXPECT_EQ(fs::file_size(path(name)), 0u);
  EXPECT_EQ(count(), 0);

  seed(3);
  fs::resize_file(path("COMMENTS.DAT"), 590 + 100);  // a record and a bit: the rest read as free
  writefile("CONFIG.DAT", "7\r\n3\r\n2\r\n20\r\n");  // edited by hand
  readto(vf, app, "A0");
  ASSERT_EQ(vf.changeapplication(app, removeit).result.status, storestatus::ok);
  // The 7 in CONFIG.DAT is not lowered by one to 6; the count is set to the two applications left.
  EXPECT_EQ(count(), 2);
  EXPECT_EQ(fs::file_size(path("COMMENTS.DAT")), 2 * 590u);
  EXPECT_EQ(fs::file_size(path("WHOVOTED.DAT")), 2 * 1880u);
  readto(vf, app, "A2");
  // A2's comment record lay past the cut. It must read as five free places and not as an error or
  // another application's comments.
  EXPECT_EQ(app.notes.used, (std::array<int16_t, 5>{}));

  writefile("CONFIG.DAT", "-4\r\n3\r\n2\r\n20\r\n");
  ASSERT_EQ(appendapplication(posix, dir, makeapp("New")).status, storestatus::ok);
  // Two records on file plus the new one make 3; raising the -4 by one would have kept the count
  // wrong.
  EXPECT_EQ(slurp("CONFIG.DAT"), "3\r\n3\r\n2\r\n20\r\n");
}

TEST_F(StoreTest, FailedAppendChangesNothing) {
  seed(2);
  fs::remove(path("CONFIG.DAT"));
  storeresult r = appendapplication(posix, dir, makeapp("New"));
  EXPECT_EQ(r.status, storestatus::failed);
  // The result carries the bare file name without the directory, as the messages to the user show
  // it.
  EXPECT_EQ(r.io.name(), "CONFIG.DAT");
  EXPECT_EQ(r.io.op, platform::FileOp::Open);
  EXPECT_EQ(fs::file_size(path("USERVOTE.DAT")), 2 * 548u);

  seed(2);
  fs::remove(path("WHOVOTED.DAT"));
  fs::create_directory(path("WHOVOTED.DAT"));  // cannot be opened as a file
  r = appendapplication(posix, dir, makeapp("New"));
  EXPECT_EQ(r.status, storestatus::failed);
  EXPECT_EQ(r.io.name(), "WHOVOTED.DAT");
  // USERVOTE.DAT itself can be written, so its unchanged size shows that the failure on a later
  // file left no record behind in an earlier one.
  EXPECT_EQ(fs::file_size(path("USERVOTE.DAT")), 2 * 548u);
  EXPECT_EQ(count(), 2);
}

TEST_F(StoreTest, AppendWhoseCountFailsKeepsTheRecordsForTheNextRun) {
  seed(2);
  faulty.reset();
  // The renames: the journal, then CONFIG.NEW over CONFIG.DAT.
  failnth("rename", 2, ENOSPC);
  storeresult r = appendapplication(faulty, dir, makeapp("New"));
  faulty.reset();
  EXPECT_EQ(r.status, storestatus::countpending);
  // Names the file that was to be renamed, not CONFIG.DAT, its target.
  EXPECT_EQ(r.io.name(), "CONFIG.NEW");
  // The state in between: three records on file while CONFIG.DAT still says two. The journal is
  // what lets the next operation bring them together.
  EXPECT_EQ(fs::file_size(path("USERVOTE.DAT")), 3 * 548u);
  EXPECT_EQ(count(), 2);
  EXPECT_TRUE(fs::exists(path("VOTING.JNL")));
  // The next operation (a reading here) writes the count.
  EXPECT_EQ(handles(), (std::vector<std::string>{"A0", "A1", "New"}));
  EXPECT_EQ(count(), 3);
  EXPECT_FALSE(fs::exists(path("VOTING.JNL")));
}

TEST_F(StoreTest, CheckBeforeAnAppendNamesWhatWouldFailAndChangesNothing) {
  struct Case {
    const char* what;
    std::function<void()> damage;
    storestatus status;
    std::string_view file;
    int err = 0;  // checked when not 0
  };
  const Case cases[] = {
      {"sound", [] {}, storestatus::ok, ""},
      {"no record files yet", [&] {
         for (auto n : {"USERVOTE.DAT", "WHOVOTED.DAT", "COMMENTS.DAT"}) fs::remove(path(n));
       }, storestatus::ok, ""},
      {"no CONFIG.DAT", [&] { fs::remove(path("CONFIG.DAT")); }, storestatus::failed, "CONFIG.DAT"},
      {"a record file that is a directory", [&] {
         fs::remove(path("COMMENTS.DAT"));
         fs::create_directory(path("COMMENTS.DAT"));
       }, storestatus::failed, "COMMENTS.DAT"},
      // As the append's read of it would fail.
      {"a CONFIG.DAT longer than its format", [&] {
         // Added after valid contents, so the first values still parse and only the length is over
         // the limit.
         std::ofstream(path("CONFIG.DAT"), std::ios::app) << std::string(configmaxbytes, ' ');
       }, storestatus::failed, "CONFIG.DAT", EFBIG},
      {"a link at CONFIG.DAT", [&] {
         fs::rename(path("CONFIG.DAT"), path("REAL.DAT"));
         // The link leads to a valid file, so following it would succeed; ELOOP shows that the
         // link itself is refused.
         fs::create_symlink("REAL.DAT", path("CONFIG.DAT"));
       }, storestatus::failed, "CONFIG.DAT", ELOOP},
  };
  // What the directory holds, but the lock file, which any operation may create.
  auto listing = [&] {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::erase(names, "VOTING.LCK");
    std::sort(names.begin(), names.end());
    return names;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Undoes the damage of the case before, which seed alone cannot: a directory at this name
    // cannot be written as a file, and a link left at CONFIG.DAT would be written through into
    // REAL.DAT.
    fs::remove_all(path("COMMENTS.DAT"));
    for (auto n : {"CONFIG.DAT", "REAL.DAT"}) fs::remove(path(n));
    seed(2);
    c.damage();
    // Taken after the damage, so the comparison covers only what checkappend does.
    std::vector<std::string> before = listing();
    storeresult r = checkappend(posix, dir);
    EXPECT_EQ(r.status, c.status);
    if (c.status != storestatus::ok) {
      EXPECT_EQ(r.io.name(), c.file);
    }
    if (c.err != 0) {
      EXPECT_EQ(r.io.err, c.err);
    }
    EXPECT_EQ(listing(), before);
  }
}

TEST_F(StoreTest, DirectoryAtATemporaryNameDoesNotStopADecision) {
  seed(3);
  // No regular file can be created at this name while the directory is there, yet the removal has
  // to go through.
  fs::create_directory(path("VTEMP.DAT"));
  votefiles vf(posix, dir);
  application app;
  readto(vf, app, "A1");
  changeresult r = vf.changeapplication(app, removeit);
  ASSERT_EQ(r.result.status, storestatus::ok);
  EXPECT_EQ(r.done, change::remove);
  EXPECT_EQ(handles(), (std::vector<std::string>{"A0", "A2"}));
  EXPECT_EQ(count(), 2);
  EXPECT_TRUE(fs::is_directory(path("VTEMP.DAT"))) << "not ours: left alone";
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 6)
      << "four voting files, the lock, VTEMP.DAT and nothing else";
}

TEST_F(StoreTest, TemporaryFileThatFailsToOpenLeavesTheRecordFiles) {
  seed(3);
  votefiles vf(faulty, dir);
  application app;
  readto(vf, app, "A0");
  // An earlier vote gives A0 something to lose, so the check at the end can tell an untouched
  // record from a rebuilt one.
  ASSERT_EQ(vf.changeapplication(app, [](application& cur) {
    ++cur.user.yesvotes;
    return change::writeback;
  }).result.status, storestatus::ok);
  faulty.reset();
  changeresult r = vf.changeapplication(app, [&](application& cur) {
    // Planned inside the decision, when the application has already been read again, so that only
    // the opens of the removal are counted: UTEMP.DAT is the first and VTEMP.DAT the second.
    failnth("open", 2, EACCES);  // VTEMP.DAT's
    return change::remove;
  });
  faulty.reset();
  EXPECT_EQ(r.result.status, storestatus::failed);
  EXPECT_EQ(r.result.io.name(), "VTEMP.DAT");
  EXPECT_EQ(doorkit::cantdotext(r.result.io), "\r\n\r\n\x01" "h\x01" "r\x01" "iCan't open \"VTEMP.DAT\" file!");
  EXPECT_EQ(r.done, change::leave);
  EXPECT_EQ(handles(), (std::vector<std::string>{"A0", "A1", "A2"}));
  EXPECT_EQ(count(), 3);
  // This copy had already been opened when the next one failed, so the failed removal has to clean
  // it up.
  EXPECT_FALSE(fs::exists(path("UTEMP.DAT")));
  readto(vf, app, "A0");
  EXPECT_EQ(app.user.yesvotes, 1);  // still there with its earlier vote
}

TEST_F(StoreTest, DecisionCommittedButUnfinishedIsCompletedByTheNextRun) {
  seed(3);
  votefiles vf(faulty, dir);
  application app;
  readto(vf, app, "A1");
  faulty.reset();
  // The renames: the journal, the three record files, then CONFIG.NEW over CONFIG.DAT.
  failnth("rename", 5, ENOSPC);
  changeresult r = vf.changeapplication(app, removeit);
  faulty.reset();
  // The journal was on file before the fifth rename, so the removal stands and the caller must
  // treat it as made. The later failure is reported apart, in `unfinished`.
  ASSERT_EQ(r.result.status, storestatus::ok);  // decided: the messages go out
  EXPECT_EQ(r.done, change::remove);
  EXPECT_EQ(r.unfinished.status, storestatus::failed);
  EXPECT_EQ(doorkit::cantdotext(r.unfinished.io),
            "\r\n\r\n\x01" "h\x01" "r\x01" "iCan't rename \"CONFIG.NEW\" file!")
      << "the file that failed, not CONFIG.DAT";
  EXPECT_TRUE(fs::exists(path("VOTING.JNL")));
  EXPECT_EQ(count(), 3);
  ASSERT_EQ(appendapplication(posix, dir, makeapp("Next")).status, storestatus::ok);
  EXPECT_EQ(handles(), (std::vector<std::string>{"A0", "A2", "Next"}));
  // The same number as before the append, but for another reason: completing the removal brings 3
  // down to 2 and the append raises it to 3 again. The handles above prove that both happened.
  EXPECT_EQ(count(), 3);
  EXPECT_FALSE(fs::exists(path("VOTING.JNL")));
}

// A run keeps its files open between operations; what another node changed, replaced or left
// unfinished meanwhile still reaches it.
TEST_F(StoreTest, RunningNodeSeesAChangeAnotherNodeLeftUnfinished) {
  seed(3);
  votefiles mine(posix, dir);
  application a;
  // Opens the files before the other node acts, so this run holds record files that the removal
  // then replaces.
  ASSERT_EQ(mine.openfiles().status, storestatus::ok);
  readto(mine, a, "A0");
  ASSERT_NO_FATAL_FAILURE(unfinishedremoval("A1"));
  ASSERT_EQ(mine.readapplication(a).status, storestatus::ok);
  EXPECT_EQ(textof(a.user.handle), "A2") << "the decided application is not shown again";
  EXPECT_EQ(count(), 2);
  EXPECT_FALSE(fs::exists(path("VOTING.JNL")));
}

// A run's start puts the files in order and reads the first application as they are then, under
// one hold of the lock: the application a crashed removal took out is not shown.
TEST_F(StoreTest, StartReadsTheFirstApplicationAfterPuttingTheFilesInOrderUnderOneLock) {
  seed(3);
  ASSERT_NO_FATAL_FAILURE(unfinishedremoval("A0"));
  votefiles mine(faulty, dir);
  application a;
  storeresult first;
  faulty.counted = [](platform::testing::Call call) { return call == platform::testing::Call::lock; };
  ASSERT_EQ(mine.openfiles(a, first).status, storestatus::ok);
  // Taking and releasing are one recorded call each. Opening and reading as two separate
  // operations would give four, and another node could change the files in between.
  EXPECT_EQ(faulty.record.size(), 2u) << "the lock taken and let go once";
  faulty.reset();
  ASSERT_EQ(first.status, storestatus::ok);
  EXPECT_EQ(textof(a.user.handle), "A1");
  EXPECT_FALSE(fs::exists(path("VOTING.JNL")));
  // The first application counts as read last, so this goes on to A2 and does not show A1 again.
  ASSERT_EQ(mine.readapplication(a).status, storestatus::ok);
  EXPECT_EQ(textof(a.user.handle), "A2");
  EXPECT_EQ(mine.readapplication(a).status, storestatus::end);

  fs::resize_file(path("USERVOTE.DAT"), 0);
  votefiles empty(posix, dir);
  ASSERT_EQ(empty.openfiles(a, first).status, storestatus::ok);
  // An empty file is no failure: opening succeeds, and only the result of the first read says
  // there is nothing.
  EXPECT_EQ(first.status, storestatus::end);
}

TEST_F(StoreTest, VoteReachesARecordFilePutInPlaceByHandDuringTheRun) {
  seed(2);
  votefiles mine(posix, dir);
  application a;
  ASSERT_EQ(mine.openfiles().status, storestatus::ok);
  readto(mine, a, "A1");
  for (const char* name : {"USERVOTE.DAT", "WHOVOTED.DAT", "COMMENTS.DAT"}) {
    // Same contents, but a different file under the old name, and the lock file's counters are not
    // touched. The run still holds the replaced file open, and a vote written there would vanish
    // with it.
    fs::copy_file(path(name), path("copy"));
    fs::rename(path("copy"), path(name));
  }
  changeresult r = mine.changeapplication(a, [](application& cur) {
    cur.user.yesvotes = 1;
    return change::writeback;
  });
  ASSERT_EQ(r.result.status, storestatus::ok);
  votefiles check(posix, dir);
  readto(check, a, "A1");
  EXPECT_EQ(a.user.yesvotes, 1);
}

TEST_F(StoreTest, MissingRecordFileIsNamed) {
  seed(1);
  fs::remove(path("COMMENTS.DAT"));
  storeresult r = votefiles(posix, dir).openfiles();
  EXPECT_EQ(r.status, storestatus::failed);
  EXPECT_EQ(r.io.name(), "COMMENTS.DAT");
  EXPECT_FALSE(fs::exists(path("COMMENTS.DAT")));  // never created by TALLIX
}

TEST_F(StoreTest, LeftoversOfAnUncommittedRemovalAreDropped) {
  seed(2);
  // Exactly one record long, so it could pass for a finished copy. Without a journal the removal
  // was never committed, and even a whole copy must be dropped.
  writefile("UTEMP.DAT", std::string(548, 'x'));
  writefile("VTEMP.DAT", "partial");
  ASSERT_EQ(recoverfiles(posix, dir).status, storestatus::ok);
  EXPECT_FALSE(fs::exists(path("UTEMP.DAT")));
  EXPECT_FALSE(fs::exists(path("VTEMP.DAT")));
  EXPECT_EQ(handles(), (std::vector<std::string>{"A0", "A1"}));
}

TEST_F(StoreTest, ShortLastRecordEndsTheReading) {
  seed(3);
  // 1196 bytes are two records and 100 bytes over; the broken third must not be shown as an
  // application.
  fs::resize_file(path("USERVOTE.DAT"), 2 * 548 + 100);
  EXPECT_EQ(handles(), (std::vector<std::string>{"A0", "A1"}));
}

}  // namespace
}  // namespace voting

namespace voting {
namespace {

// FORMIX's append with each of its file calls failed in turn: the caller is told which file
// failed, and the files then hold the applications before the append or, when the journal
// carried it through, after it; never anything between, and never a temporary.
TEST_F(StoreTest, AnAppendWithAnyCallFailedLeavesWholeFiles) {
  seed(2);
  // A first append without a fault counts the file calls, which gives the loop below its range.
  faulty.counted = platform::testing::callsnamed("any");
  faulty.reset();
  ASSERT_EQ(appendapplication(faulty, dir, makeapp("Counted")).status, storestatus::ok);
  const int64_t calls = faulty.calls();
  int failed = 0;
  for (int err : {EIO, ENOSPC, EACCES}) {
    for (int64_t n = 1; n <= calls; ++n) {
      SCOPED_TRACE("call " + std::to_string(n) + " errno " + std::to_string(err));
      seed(2);
      faulty.reset();
      failnth("any", n, err);
      storeresult r = appendapplication(faulty, dir, makeapp("New"));
      faulty.reset();
      // An ok status is allowed with a fault planned, since the append may get by without the
      // failed call. In that case the new application must be on file.
      if (r.status != storestatus::ok) {
        ++failed;
        EXPECT_EQ(r.io.err, err);
        EXPECT_FALSE(r.io.name().empty());
      }
      // Plays the next run, without faults: it completes or undoes whatever the failed call left,
      // before the files are checked.
      ASSERT_EQ(recoverfiles(posix, dir).status, storestatus::ok);
      std::vector<std::string> now = handles();
      if (r.status == storestatus::ok) EXPECT_EQ(now, (std::vector<std::string>{"A0", "A1", "New"}));
      else EXPECT_TRUE(now.size() == 2 || now == (std::vector<std::string>{"A0", "A1", "New"}));
      EXPECT_EQ(count(), static_cast<long>(now.size()));
      EXPECT_EQ(fs::file_size(path("WHOVOTED.DAT")), now.size() * whovotedsize);
      EXPECT_EQ(fs::file_size(path("COMMENTS.DAT")), now.size() * commentssize);
      for (const char* temp : {"VOTING.JNT", "VOTING.JNL", "CONFIG.NEW"}) EXPECT_FALSE(fs::exists(path(temp))) << temp;
    }
  }
  // Guards the test itself: if no fault ever reached the append, the checks above would prove
  // nothing.
  EXPECT_GT(failed, 0);
}

}  // namespace
}  // namespace voting

namespace voting {
namespace {

// Links a co-user puts at the journal's or a temporary's name are removed as entries, never read
// or written through, and stop no change.
TEST_F(StoreTest, PlantedLinksStopNoChangeAndLeaveTheirTargetAlone) {
  seed(2);
  writefile("private", "secret");
  for (const char* name : {"VOTING.JNL", "VOTING.JNT", "UTEMP.DAT", "CONFIG.NEW"})
    fs::create_symlink(path("private"), path(name));
  ASSERT_EQ(appendapplication(posix, dir, makeapp("New")).status, storestatus::ok);
  votefiles vf(posix, dir);
  // A removal follows the append because it is the change that copies applications into UTEMP.DAT.
  application app;
  readto(vf, app, "A0");
  ASSERT_EQ(vf.changeapplication(app, removeit).result.status, storestatus::ok);
  EXPECT_EQ(handles(), (std::vector<std::string>{"A1", "New"}));
  EXPECT_EQ(count(), 2);
  // Unchanged text shows that nothing was written through a link into its target.
  EXPECT_EQ(slurp("private"), "secret");
  for (const char* name : {"VOTING.JNL", "VOTING.JNT", "UTEMP.DAT", "CONFIG.NEW"})
    EXPECT_FALSE(fs::is_symlink(path(name))) << name;
}

}  // namespace
}  // namespace voting
