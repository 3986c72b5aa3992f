// The reference of the start-up benchmark: a C++ program that writes one line and ends.
#include <iostream>

int main() {
  std::cout << "first screen" << std::endl;
  return 0;
}
