/* Loads the installer library and calls its one export, as the updater does
 * at start-up, from a current directory of the caller's choice.
 *
 *   load-installer LIBRARY DIRECTORY
 *
 * Exits with install()'s result; 125 when the library does not load, 126
 * when it has no install export, 127 when DIRECTORY cannot be entered. */
#include <dlfcn.h>
#include <stdio.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 3) {
    fputs("usage: load-installer LIBRARY DIRECTORY\n", stderr);
    return 127;
  }
  if (chdir(argv[2]) != 0) {
    perror(argv[2]);
    return 127;
  }
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    fprintf(stderr, "%s\n", dlerror());
    return 125;
  }
  int (*install)(void) = (int (*)(void))dlsym(library, "install");
  if (install == NULL) {
    dlclose(library);
    return 126;
  }
  const int result = install();
  dlclose(library);
  return result;
}
