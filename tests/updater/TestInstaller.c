/* A stand-in for the installer library: install() says that it ran. */
#include <stdio.h>

__attribute__((visibility("default"))) int install(void) {
  puts("test installer: install called");
  fflush(stdout);
  return 0;
}
