/*
 * remote_info - the library's public interface from C: asks a remote for its
 * product identification and battery level, and on a failure prints the
 * library's text of the error. Nothing but qorcom.h and libqorcom.so.
 *
 *   remote_info [PORT [TYPE]]    serial port 1 and device type 0 by default
 *
 * Outside this tree: cc remote_info.c $(pkg-config --cflags --libs qorcom)
 */
#include <qorcom.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The library records why a call failed; its text needs 60 bytes. */
static int failed(const char* what, int type) {
  char text[64];
  Tavix_GetLastError(text, type);
  fprintf(stderr, "remote_info: %s: %s\n", what, text);
  return 1;
}

int main(int argc, char** argv) {
  if (argc > 3) {
    fputs("usage: remote_info [PORT [TYPE]]\n", stderr);
    return 2;
  }
  const int port = argc > 1 ? atoi(argv[1]) : 1;
  const int type = argc > 2 ? atoi(argv[2]) : 0;

  /* A reply of the remote: at most 4096 bytes and the terminating NUL. */
  static char product[4097];
  if (!Tavix_GetProductInformation(-1, product, port, type)) return failed("product information", type);
  const int level = Tavix_GetBatteryLevel(port, type);
  if (level < 0) return failed("battery level", type);

  product[strcspn(product, "\r\n")] = '\0'; /* the reply's first line */
  printf("%s\nBattery level: %d\n", product, level);
  return 0;
}
