#include <cstdio>

int main() {
  std::puts("pobo: the desktop front-end is not built yet");
  return 0;
}
