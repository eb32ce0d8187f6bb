/* The Windows test stage's first program: it starts, so Windows x86-64 programs run here. */
#include <stdio.h>

int main(void) {
  puts("corvane-wine-probe ok");
  return 0;
}
