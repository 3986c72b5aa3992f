// The file primitives on a disk that goes wrong: short writes are finished, a read that fails
// part-way is an error and not the end of the file, a replacement is durable once it returns,
// and a temporary file is never made through a name a co-user planted.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <string>

#include "platform/files.h"
#include "platform/gatherwrite.h"
#include "platform/replace.h"
#include "platform/testing/faultyfs.h"
#include "platform/testing/memoryfs.h"

namespace platform {
namespace {

using testing::FaultyFileSystem;
using testing::MemoryFileSystem;
using Fault = FaultyFileSystem::Fault;

class OnAFailingDisk : public ::testing::Test {
 protected:
  MemoryFileSystem disk;
  FaultyFileSystem fs{disk};
};

TEST_F(OnAFailingDisk, PowerLossKeepsOnlyWhatWasFlushed) {
  struct Case {
    const char* what;
    bool syncfile, syncdir;
    std::optional<std::string> after;
  } cases[] = {
      {"nothing flushed", false, false, std::nullopt},
      {"the file, not its name", true, false, std::nullopt},
      {"the name, not the data", false, true, ""},
      {"both", true, true, "data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    disk.restore(MemoryFileSystem().liveimage());
    disk.makedirs("/d");
    OpenResult r = openfile(fs, "/d/F.DAT", WriteOnly | Create, Share::DenyNone);
    ASSERT_TRUE(r.file.isopen());
    ASSERT_TRUE(r.file.write("data"));
    if (c.syncfile) {
      ASSERT_TRUE(r.file.sync());
    }
    if (c.syncdir) {
      ASSERT_TRUE(syncdirectory(fs, "/d"));
    }
    disk.losepower();
    EXPECT_EQ(disk.get("/d/F.DAT"), c.after);
  }
  disk.put("/d/OLD", "old");
  ASSERT_TRUE(renamefile(fs, "/d/OLD", "/d/NEW"));
  disk.losepower();
  EXPECT_EQ(disk.get("/d/OLD"), "old") << "a rename not flushed in its directory is undone";
}

TEST_F(OnAFailingDisk, ShortWritesAreFinished) {
  std::string text(1000, 'x');
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
  std::string_view pieces[] = {std::string_view(text).substr(0, 300), std::string_view(text).substr(300, 1),
                               std::string_view(text).substr(301)};
  for (int way = 0; way < 3; ++way) {
    SCOPED_TRACE(way == 0 ? "write" : way == 1 ? "write at an offset" : "gathered write");
    disk.put("/F.DAT", "");
    OpenResult r = openfile(fs, "/F.DAT", ReadWrite, Share::DenyNone);
    ASSERT_TRUE(r.file.isopen());
    fs.plan(Fault::shortio, 1);
    FileResult done = way == 0   ? r.file.write(text)
                      : way == 1 ? r.file.writeat(0, std::span(reinterpret_cast<const unsigned char*>(text.data()),
                                                                text.size()))
                                 : writepieces(r.file, pieces);
    EXPECT_TRUE(done);
    EXPECT_TRUE(fs.fired());
    EXPECT_EQ(disk.get("/F.DAT"), text) << "the rest was written after the short write";
  }
}

TEST_F(OnAFailingDisk, AReadThatFailsPartWayIsAnError) {
  disk.put("/F.DAT", std::string(200000, 'r'));
  for (int64_t n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    // Its open, then the read that fails part-way.
    fs.plan(Fault::shortio, 1 + n);
    std::string out;
    FileResult r = readwholefile(fs, "/F.DAT", out);
    if (!fs.fired()) break;
    EXPECT_FALSE(r) << "read " << out.size() << " bytes and called it the whole file";
    EXPECT_EQ(r.err, EIO);
  }
}

TEST_F(OnAFailingDisk, AReplacementReturnedIsDurable) {
  disk.put("/b/LIST.DAT", "old");
  ReplaceOptions options;
  options.tempname = "LIST.TMP";
  ASSERT_TRUE(replacefile(fs, "/b/LIST.DAT", "new", options));
  disk.losepower();
  EXPECT_EQ(disk.get("/b/LIST.DAT"), "new");
  EXPECT_FALSE(disk.exists("/b/LIST.TMP"));
}

// A co-user plants a link at the temporary's name between the look for a leftover and the
// create: the create does not go through it.
TEST_F(OnAFailingDisk, ALinkPlantedAtTheTemporarysNameIsNotWrittenThrough) {
  disk.put("/b/LIST.DAT", "old");
  disk.put("/private", "secret");
  ReplaceOptions options;
  options.tempname = "LIST.TMP";
  fs.reset();
  ASSERT_TRUE(replacefile(fs, "/b/LIST.DAT", "new", options));
  int64_t look = 0;
  for (std::size_t i = 0; i < fs.record.size() && look == 0; ++i) {
    if (fs.record[i].call == testing::Call::lstat && fs.record[i].path == "/b/LIST.TMP") look = static_cast<int64_t>(i) + 1;
  }
  ASSERT_GT(look, 0);
  disk.put("/b/LIST.DAT", "old");
  fs.plan(Fault::hookafter, look, 0, [&] { disk.symlink("/private", "/b/LIST.TMP"); });
  EXPECT_TRUE(replacefile(fs, "/b/LIST.DAT", "new", options));
  EXPECT_TRUE(fs.fired());
  EXPECT_EQ(disk.get("/private"), "secret");
  EXPECT_EQ(disk.get("/b/LIST.DAT"), "new");
}

}  // namespace
}  // namespace platform
