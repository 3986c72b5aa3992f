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

}  // namespace
}  // namespace platform
