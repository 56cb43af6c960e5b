/* A program outside the tree, built against the installed library: asks a
 * remote on its own USB driver (device type 6) for its product information
 * and battery level and checks them.
 *
 *   consumer PRODUCT BATTERY */
#include <qorcom.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
  char text[4200];
  if (argc != 3) {
    fputs("usage: consumer PRODUCT BATTERY\n", stderr);
    return 2;
  }
  if (!Tavix_GetProductInformation(-1, text, 1, 6)) {
    Tavix_GetLastError(text, 6);
    fprintf(stderr, "consumer: product information: %s\n", text);
    return 1;
  }
  if (strstr(text, argv[1]) == NULL) {
    fprintf(stderr, "consumer: product information \"%s\" does not name %s\n", text, argv[1]);
    return 1;
  }
  const int level = Tavix_GetBatteryLevel(1, 6);
  if (level != atoi(argv[2])) {
    fprintf(stderr, "consumer: battery level %d, expected %s\n", level, argv[2]);
    return 1;
  }
  text[strcspn(text, "\r\n")] = '\0';
  printf("%s, battery %d\n", text, level);
  return 0;
}
