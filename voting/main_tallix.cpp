// TALLIX, the voting door: members review pending applications and vote on them.
#include <cstdio>
#include <string>

#include "platform/iooptions.h"
#include "voting/entry.h"

int main(int argc, char** argv) {
  int first = 1;
  std::string error;
  while (first < argc && platform::takeiooption(argv[first], error)) ++first;
  if (!error.empty()) {
    std::fprintf(stderr, "tallix: %s\n", error.c_str());
    return 1;
  }
  platform::applyiooptions();
  argv[first - 1] = argv[0];
  return voting::tallixmain(argc - first + 1, argv + first - 1);
}
