#include <qorcom.h>
#include <stdio.h>
#include <string.h>

int main(void) {
  char text[64];
  Tavix_GetLastError(text, 0);
  if (strcmp(text, "No error occurred") != 0) return 1;
  if (Tavix_GetProgress(6) != 0) return 1;
  puts(text);
  return 0;
}
