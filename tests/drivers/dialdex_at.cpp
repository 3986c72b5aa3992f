// Dialdex with its time screen on a fixed clock, for end-to-end tests of that screen:
//   dialdex_at YEAR MONTH DAY HOUR MINUTE WEEKDAY
// (weekday 0 = Sunday). Everything else is the real program in the current directory.
#include <cstdlib>
#include <new>

#include "boardlist/screens.h"
#include "boardlist/startup.h"
#include "colorcodes/console.h"
#include "platform/fakes.h"
#include "platform/posixfs.h"

platform::PosixFileSystem& posix = platform::systemfiles();

int main(int argc, char** argv) {
  if (argc != 7) return 2;
  static platform::FakeClock clock;
  int v[6];
  for (int i = 0; i < 6; ++i) v[i] = std::atoi(argv[i + 1]);
  clock.local = {v[0], v[1], v[2], v[3], v[4], 0, 0, v[5]};
  boardlist::setscreenclock(&clock);
  int code = 0;
  try {
    code = boardlist::rundialdex(posix);
  } catch (const std::bad_alloc&) {
    code = 203;
  }
  colorcodes::endprogram(code);
}
