// The start-up reference: a C++ hello-world built and linked like stackrun.
#include <iostream>

int main() {
  std::cout << "Hello, world!\n";
  return 0;
}
