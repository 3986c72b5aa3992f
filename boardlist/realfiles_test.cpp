// Dialdex's unit tests work on real files in scratch directories: the board list's files are
// the system's for the whole test binary.
#include <gtest/gtest.h>

#include "boardlist/boardlist.h"
#include "platform/posixfs.h"

namespace boardlist {
namespace {

class RealFiles : public ::testing::Environment {
 public:
  void SetUp() override { boards().files = &files_; }

 private:
  platform::PosixFileSystem files_;
};

const auto* const registered = ::testing::AddGlobalTestEnvironment(new RealFiles);

}  // namespace
}  // namespace boardlist
