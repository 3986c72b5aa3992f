// The reference of the start-up benchmark: the least a program can do before its first screen,
// one write of one line, linked static as the doors are where the toolchain can.
#include <unistd.h>

int main() {
  static const char line[] = "first screen\r\n";
  return write(1, line, sizeof line - 1) == static_cast<ssize_t>(sizeof line - 1) ? 0 : 1;
}
