// FORMIX, the application form door: a new user applies for access.
#include <cstdio>
#include <string>

#include "appform/formdoor.h"
#include "platform/iooptions.h"

int main(int argc, char** argv) {
  int first = 1;
  std::string error;
  while (first < argc && platform::takeiooption(argv[first], error)) ++first;
  if (!error.empty()) {
    std::fprintf(stderr, "formix: %s\n", error.c_str());
    return 1;
  }
  platform::applyiooptions();
  argv[first - 1] = argv[0];
  return appform::formixmain(argc - first + 1, argv + first - 1);
}
