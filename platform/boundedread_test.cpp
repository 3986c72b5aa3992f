#include "platform/boundedread.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/posixfs.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

class BoundedRead : public ::testing::Test {
 protected:
  PosixFileSystem posix;
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so the template must be a writable array.
    char tmpl[] = "/tmp/platform-bounded-XXXXXX";
    dir = mkdtemp(tmpl);
    path = dir + "/F.DAT";
  }
  void TearDown() override { fs::remove_all(dir); }
  void make(std::size_t size) {
    std::ofstream(path) << std::string(size, 'a');
  }
  std::string dir, path;
};

TEST_F(BoundedRead, WholeUpToTheLimitNothingBeyond) {
  struct Case { std::size_t size; bool ok; } cases[] = {{0, true}, {9, true}, {10, true}, {11, false}, {70000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    make(c.size);
    std::string out = "old";
    FileResult r = readbounded(posix, path, 10, out);
    EXPECT_EQ(r.ok(), c.ok);
    EXPECT_EQ(out, c.ok ? std::string(c.size, 'a') : "");
    EXPECT_EQ(r.err, c.ok ? 0 : EFBIG);

    bool whole = false;
    ASSERT_TRUE(readprefix(posix, path, 10, out, &whole).ok());
    EXPECT_EQ(out, std::string(std::min<std::size_t>(c.size, 10), 'a'));
    EXPECT_EQ(whole, c.ok);
  }
  std::string out;
  EXPECT_TRUE(readprefix(posix, dir + "/NONE.DAT", 10, out).notfound());
}

// A file of gigabytes (sparse here) is refused by its size or read only as far as the limit,
// at once and in the memory of the limit.
TEST_F(BoundedRead, AHugeFileIsNeverReadWhole) {
  std::ofstream(path).close();
  fs::resize_file(path, 3ull << 30);
  std::string out;
  EXPECT_EQ(readbounded(posix, path, 4096, out).err, EFBIG);
  bool whole = true;
  ASSERT_TRUE(readprefix(posix, path, 4096, out, &whole).ok());
  EXPECT_EQ(out, std::string(4096, '\0'));
  EXPECT_FALSE(whole);
  EXPECT_LT(out.capacity(), 1u << 20);
}

// The rest of a file is read whole whatever size its open saw: a file that grew since (here a
// size of 0 is given for one of three blocks and a bit) is read to its end, a limit is kept.
TEST_F(BoundedRead, TheRestIsReadToTheEndWhateverTheSizeSeen) {
  std::string text;
  for (int i = 0; text.size() < 3 * 4096 + 100; ++i) text += std::to_string(i) + ' ';
  std::ofstream(path) << text;
  for (int64_t seen : {int64_t{0}, int64_t{10}, static_cast<int64_t>(text.size())}) {
    SCOPED_TRACE(seen);
    OpenResult r = openfile(posix, path, ReadOnly, Share::DenyNone);
    ASSERT_TRUE(r.file.isopen());
    std::string out = "kept:";
    ASSERT_TRUE(readrest(r.file, seen, SIZE_MAX, out).ok());
    EXPECT_EQ(out, "kept:" + text);
    ASSERT_TRUE(r.file.seek(0).ok());
    out.clear();
    ASSERT_TRUE(readrest(r.file, seen, 5000, out).ok());
    EXPECT_EQ(out, text.substr(0, 5000));
  }
}

}  // namespace
}  // namespace platform
