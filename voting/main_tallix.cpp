// TALLIX, the voting door: members review pending applications and vote on them.
#include "voting/entry.h"

int main(int argc, char** argv) { return voting::tallixmain(argc, argv); }
