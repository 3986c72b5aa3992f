// Every durable change of the voting files on a disk that goes wrong at each of its calls in
// turn (durabilityloop.h): after the next run has put the files in order they hold the same
// number of applications, that is CONFIG.DAT's count, and they hold the change whenever the
// caller was told it was made (and, but for a power loss before the end, only then).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doorkit/kitstate.h"
#include "doorkit/kittestsupport.h"
#include "platform/testing/durabilityloop.h"
#include "votefiles/config.h"
#include "votefiles/records.h"
#include "votefiles/store.h"
#include "votefiles/sysopnote.h"

namespace voting {
namespace {

using platform::testing::durabilityloop;
using platform::testing::Mishap;
using platform::testing::Trial;

class VotingDurability : public ::testing::Test {
 protected:
  // Applications "A0", "A1", "A2" on file, A1 with one yes vote.
  void SetUp() override {
    disk.put(path("CONFIG.DAT"), "0\r\n3\r\n2\r\n20\r\n");
    for (int i = 0; i < 3; ++i) {
      application app;
      newapplication(app);
      settext(app.user.handle, "A" + std::to_string(i));
      if (i == 1) app.user.yesvotes = 1;
      ASSERT_EQ(appendapplication(disk, dir, app).status, storestatus::ok);
    }
  }

  std::string path(std::string_view name) const { return dir + "/" + std::string(name); }
  std::string slurp(std::string_view name) { return disk.get(path(name)).value_or(""); }

  // The files as the next run finds them: put in order first, then read whole.
  struct settled {
    std::vector<std::string> handles;
    std::vector<int> yesvotes;
  };
  settled settle() {
    EXPECT_EQ(recoverfiles(disk, dir).status, storestatus::ok);
    for (std::string_view name : {"VOTING.JNL", "VOTING.JNT", "UTEMP.DAT", "VTEMP.DAT", "CTEMP.DAT", "CONFIG.NEW"})
      EXPECT_FALSE(disk.exists(path(name))) << name;
    std::size_t n = slurp("USERVOTE.DAT").size() / uservotesize;
    EXPECT_EQ(slurp("USERVOTE.DAT").size(), n * uservotesize);
    EXPECT_EQ(slurp("WHOVOTED.DAT").size(), n * whovotedsize);
    EXPECT_EQ(slurp("COMMENTS.DAT").size(), n * commentssize);
    EXPECT_EQ(parseconfig(slurp("CONFIG.DAT")).pending, static_cast<int16_t>(n));
    settled s;
    votefiles run(disk, dir);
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
  // Nothing went wrong that the change may notice: it must succeed.
  static bool unharmed(const Trial& t) { return t.mishap == Mishap::none || t.mishap == Mishap::shortwrite; }

  // Runs `decide` on A1 as TALLIX does: read up to it, then change it.
  changeresult changea1(platform::FileSystem& fs, const changefn& decide) const {
    votefiles run(fs, dir);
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

  platform::testing::MemoryFileSystem disk;
  const std::string dir = "/board/voting";
};

TEST_F(VotingDurability, AVote) {
  durabilityloop(
      "vote", disk,
      [&](platform::FileSystem& fs) {
        return changea1(fs, [](application& cur) {
          ++cur.user.yesvotes;
          addvoter(cur.who, voteside::yes, 9, "Voter");
          return change::writeback;
        });
      },
      [&](const changeresult& r, const Trial& t) {
        if (unharmed(t)) {
          EXPECT_EQ(r.result.status, storestatus::ok);
        }
        settled s = settle();
        EXPECT_EQ(s.handles, (std::vector<std::string>{"A0", "A1", "A2"}));
        if (!t.told) {
          EXPECT_TRUE(s.yesvotes[1] == 1 || s.yesvotes[1] == 2);
        } else if (r.result.status == storestatus::ok) {
          EXPECT_EQ(s.yesvotes[1], 2) << "a vote the caller saw counted is on file";
          if (r.unfinished.status != storestatus::ok) told(r.unfinished);
        } else {
          told(r.result);
          EXPECT_EQ(s.yesvotes[1], 1) << "a vote the caller was told failed is not";
        }
      });
}

// Two votes of one run, as a caller votes on one application after another: the second's
// journal makes the first one's removal durable, so the first vote's records must be durable
// by then. A vote the caller saw counted stays counted whenever the power goes after it.
TEST_F(VotingDurability, TwoVotesInARun) {
  struct outcome {
    changeresult first, second;
    int64_t firstdone = 0;  // the calls made when the first vote was told
  };
  auto vote = [](application& cur) {
    ++cur.user.yesvotes;
    addvoter(cur.who, voteside::yes, 9, "Voter");
    return change::writeback;
  };
  durabilityloop(
      "two votes", disk,
      [&](platform::FileSystem& fs) {
        outcome o;
        o.first.result.status = o.second.result.status = storestatus::failed;
        votefiles run(fs, dir);
        application app;
        for (int i = 0; i < 2; ++i)
          if (run.readapplication(app).status != storestatus::ok) return o;
        o.first = run.changeapplication(app, vote);
        o.firstdone = dynamic_cast<platform::testing::FaultyFileSystem&>(fs).calls();
        if (o.first.result.status == storestatus::ok && run.readapplication(app).status == storestatus::ok)
          o.second = run.changeapplication(app, vote);
        return o;
      },
      [&](const outcome& o, const Trial& t) {
        settled s = settle();
        ASSERT_EQ(s.handles, (std::vector<std::string>{"A0", "A1", "A2"}));
        bool firsttold = t.told || t.mishap != Mishap::powerloss || t.call >= o.firstdone;
        if (firsttold && o.first.result.status == storestatus::ok) {
          EXPECT_EQ(s.yesvotes[1], 2) << "the first vote, seen counted, is on file";
        }
        if (t.told && o.second.result.status == storestatus::ok && o.first.result.status == storestatus::ok) {
          EXPECT_EQ(s.yesvotes[2], 1) << "the second vote, seen counted, is on file";
        }
      });
}

// A decision removes the application and packs the files: the copies, their renames over the
// record files and the new count.
TEST_F(VotingDurability, ADecisionAndItsPack) {
  durabilityloop(
      "decision and pack", disk,
      [&](platform::FileSystem& fs) { return changea1(fs, [](application&) { return change::remove; }); },
      [&](const changeresult& r, const Trial& t) {
        if (unharmed(t)) {
          EXPECT_EQ(r.result.status, storestatus::ok);
        }
        settled s = settle();
        if (!t.told) {
          EXPECT_TRUE(s.handles == (std::vector<std::string>{"A0", "A2"}) ||
                      s.handles == (std::vector<std::string>{"A0", "A1", "A2"}));
        } else if (r.result.status == storestatus::ok) {
          EXPECT_EQ(r.done, change::remove);
          EXPECT_EQ(s.handles, (std::vector<std::string>{"A0", "A2"}));
          if (r.unfinished.status != storestatus::ok) told(r.unfinished);
        } else {
          told(r.result);
          EXPECT_EQ(s.handles, (std::vector<std::string>{"A0", "A1", "A2"}));
        }
      });
}

// A decision with the sysop's message: after the next run has put the files in order, the
// removal and the message are both on file or neither is, the message is there at most once and
// whole, and the caller was told the decision was made exactly when it is on file.
TEST_F(VotingDurability, ADecisionWithItsMessage) {
  doorkit::testing::KitFixture kit;
  const std::string text = "A1 has been voted in!\r\n  Votes : Yes - 3, No - 0\r\n";
  const std::string msgs = "/board/data/MSGS/0001.MSG";
  disk.put(msgs, "waiting\r\n");
  doorkit::puttext(doorkit::kitstate.datapath, "/board/data/");
  installsysopnotes();
  auto times = [](const std::string& hay, const std::string& needle) {
    int n = 0;
    for (std::size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
    return n;
  };
  durabilityloop(
      "decision and its message", disk,
      [&](platform::FileSystem& fs) {
        doorkit::kitstate.files = &fs;  // the message goes through the same disk
        votefiles run(fs, dir);
        application app;
        for (int i = 0; i < 2; ++i) {
          if (storeresult r = run.readapplication(app); r.status != storestatus::ok) {
            changeresult failed;
            failed.result = r;
            return failed;
          }
        }
        return run.changeapplication(app, [&](application&) {
          run.notewithremoval(sysopnote(1, text));
          return change::remove;
        });
      },
      [&](const changeresult& r, const Trial& t) {
        doorkit::kitstate.files = &disk;
        if (unharmed(t)) {
          EXPECT_EQ(r.result.status, storestatus::ok);
        }
        settled s = settle();
        std::string held = disk.get(msgs).value_or("");
        EXPECT_EQ(held.rfind("waiting\r\n", 0), 0u) << "what waited stays";
        bool removed = s.handles == std::vector<std::string>{"A0", "A2"};
        if (!removed) {
          EXPECT_EQ(s.handles, (std::vector<std::string>{"A0", "A1", "A2"}));
        }
        EXPECT_EQ(times(held, text), removed ? 1 : 0) << "the message and the removal: both or neither";
        EXPECT_EQ(held.size(), removed ? 9 + text.size() : 9) << "no part of a message";
        if (t.told && r.result.status == storestatus::ok) {
          EXPECT_TRUE(removed) << "a decision the caller was told of is on file";
        } else if (t.told) {
          EXPECT_FALSE(removed) << "a decision the caller was told failed is not";
        }
        kit.out();
      });
  setnotesender({});
}

// An application FORMIX kept in a spool file, stored by the next run whatever goes wrong: once
// the files are in order it is on file exactly once and its spool file is gone.
TEST_F(VotingDurability, AKeptApplicationIsStoredOnce) {
  application kept;
  newapplication(kept);
  settext(kept.user.handle, "Kept");
  ASSERT_EQ(spoolapplication(disk, dir, kept).status, storestatus::ok);
  durabilityloop(
      "a kept application", disk, [&](platform::FileSystem& fs) { return recoverfiles(fs, dir); },
      [&](const storeresult&, const Trial&) {
        settled s = settle();
        EXPECT_EQ(s.handles, (std::vector<std::string>{"A0", "A1", "A2", "Kept"}));
        std::vector<std::string> names;
        ASSERT_EQ(disk.readdir(dir, names), 0);
        for (const std::string& name : names) EXPECT_EQ(name.find(".SPL"), std::string::npos) << name;
      });
}

TEST_F(VotingDurability, AnAppend) {
  application fresh;
  newapplication(fresh);
  settext(fresh.user.handle, "New");
  durabilityloop(
      "append", disk, [&](platform::FileSystem& fs) { return appendapplication(fs, dir, fresh); },
      [&](const storeresult& r, const Trial& t) {
        if (unharmed(t)) {
          EXPECT_EQ(r.status, storestatus::ok);
        }
        settled s = settle();
        if (!t.told) {
          EXPECT_TRUE(s.handles == (std::vector<std::string>{"A0", "A1", "A2"}) ||
                      s.handles == (std::vector<std::string>{"A0", "A1", "A2", "New"}));
        } else if (r.status == storestatus::failed) {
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
