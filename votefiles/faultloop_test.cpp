// Every durable change of the voting files with each of its file calls failing in turn: after
// the next run has put the files in order they hold the same number of applications, that is
// CONFIG.DAT's count, and they hold the change exactly when the caller was told it was made.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/faultloop_testsupport.h"
#include "platform/posixfs.h"
#include "votefiles/config.h"
#include "votefiles/records.h"
#include "votefiles/store.h"

namespace voting {
namespace {

platform::PosixFileSystem posix;  // the test's scratch directories are real

namespace fs = std::filesystem;
using platform::testing::faultloop;

class VotingFaultLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    // On tmpfs where there is one: the loops flush files hundreds of times.
    std::string tmpl = std::string(fs::is_directory("/dev/shm") ? "/dev/shm" : "/tmp") + "/voting-faults-XXXXXX";
    dir = mkdtemp(tmpl.data());
  }
  void TearDown() override { fs::remove_all(dir); }

  std::string path(std::string_view name) const { return dir + "/" + std::string(name); }
  std::string slurp(std::string_view name) const {
    std::ifstream in(path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Applications "A0", "A1", "A2" on file, A1 with one yes vote.
  void fresh() {
    for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
    std::ofstream(path("CONFIG.DAT")) << "0\r\n3\r\n2\r\n20\r\n";
    for (int i = 0; i < 3; ++i) {
      application app;
      newapplication(app);
      settext(app.user.handle, "A" + std::to_string(i));
      if (i == 1) app.user.yesvotes = 1;
      ASSERT_EQ(appendapplication(posix, dir, app).status, storestatus::ok);
    }
  }

  // The files as the next run finds them: put in order first, then read whole.
  struct settled {
    std::vector<std::string> handles;
    std::vector<int> yesvotes;
  };
  settled settle() const {
    EXPECT_EQ(recoverfiles(posix, dir).status, storestatus::ok);
    for (std::string_view name : {"VOTING.JNL", "VOTING.JNT", "UTEMP.DAT", "VTEMP.DAT", "CTEMP.DAT", "CONFIG.NEW"})
      EXPECT_FALSE(fs::exists(path(name))) << name;
    std::size_t n = slurp("USERVOTE.DAT").size() / uservotesize;
    EXPECT_EQ(slurp("USERVOTE.DAT").size(), n * uservotesize);
    EXPECT_EQ(slurp("WHOVOTED.DAT").size(), n * whovotedsize);
    EXPECT_EQ(slurp("COMMENTS.DAT").size(), n * commentssize);
    EXPECT_EQ(parseconfig(slurp("CONFIG.DAT")).pending, static_cast<int16_t>(n));
    settled s;
    votefiles run(posix, dir);
    application app;
    while (run.readapplication(app).status == storestatus::ok) {
      s.handles.emplace_back(textof(app.user.handle));
      s.yesvotes.push_back(app.user.yesvotes);
    }
    EXPECT_EQ(s.handles.size(), n);
    return s;
  }

  // The caller is told of a failure by the file's name and what was done to it.
  static void told(const storeresult& r) {
    EXPECT_NE(r.io.err, 0);
    EXPECT_FALSE(r.io.name().empty());
  }

  // Runs `decide` on A1 as TALLIX does: read up to it, then change it.
  changeresult changea1(const changefn& decide) const {
    votefiles run(posix, dir);
    application app;
    for (int i = 0; i < 2; ++i) {
      storeresult r = run.readapplication(app);
      if (r.status != storestatus::ok) {
        changeresult failed;
        failed.result = r;
        return failed;
      }
    }
    return run.changeapplication(app, decide);
  }

  std::string dir;
};

TEST_F(VotingFaultLoop, AVote) {
  faultloop(
      "vote", [&] { fresh(); },
      [&] {
        return changea1([](application& cur) {
          ++cur.user.yesvotes;
          addvoter(cur.who, voteside::yes, 9, "Voter");
          return change::writeback;
        });
      },
      [&](const changeresult& r, int64_t, int err) {
        if (err == 0) {
          EXPECT_EQ(r.result.status, storestatus::ok);
        }
        settled s = settle();
        EXPECT_EQ(s.handles, (std::vector<std::string>{"A0", "A1", "A2"}));
        if (r.result.status == storestatus::ok) {
          EXPECT_EQ(s.yesvotes[1], 2) << "a vote the caller saw counted is on file";
          if (r.unfinished.status != storestatus::ok) told(r.unfinished);
        } else {
          told(r.result);
          EXPECT_EQ(s.yesvotes[1], 1) << "a vote the caller was told failed is not";
        }
      });
}

// A decision removes the application and packs the files: the copies, their renames over the
// record files and the new count.
TEST_F(VotingFaultLoop, ADecisionAndItsPack) {
  faultloop(
      "decision and pack", [&] { fresh(); },
      [&] { return changea1([](application&) { return change::remove; }); },
      [&](const changeresult& r, int64_t, int err) {
        if (err == 0) {
          EXPECT_EQ(r.result.status, storestatus::ok);
        }
        settled s = settle();
        if (r.result.status == storestatus::ok) {
          EXPECT_EQ(r.done, change::remove);
          EXPECT_EQ(s.handles, (std::vector<std::string>{"A0", "A2"}));
          if (r.unfinished.status != storestatus::ok) told(r.unfinished);
        } else {
          told(r.result);
          EXPECT_EQ(s.handles, (std::vector<std::string>{"A0", "A1", "A2"}));
        }
      });
}

TEST_F(VotingFaultLoop, AnAppend) {
  application fresh_app;
  newapplication(fresh_app);
  settext(fresh_app.user.handle, "New");
  faultloop(
      "append", [&] { fresh(); }, [&] { return appendapplication(posix, dir, fresh_app); },
      [&](const storeresult& r, int64_t, int err) {
        if (err == 0) {
          EXPECT_EQ(r.status, storestatus::ok);
        }
        settled s = settle();
        if (r.status == storestatus::failed) {
          told(r);
          EXPECT_EQ(s.handles, (std::vector<std::string>{"A0", "A1", "A2"}));
        } else {
          if (r.status == storestatus::countpending) told(r);
          EXPECT_EQ(s.handles, (std::vector<std::string>{"A0", "A1", "A2", "New"}));
        }
      });
}

}  // namespace
}  // namespace voting
