// vitrel-cli: the analyses of VITREL without the window.
#include <cstdio>

int main() {
  std::fputs("vitrel-cli: no commands yet\n", stderr);
  return 1;
}
