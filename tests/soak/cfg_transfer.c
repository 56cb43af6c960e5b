/* One configuration transfer through the library, for the soak runner while
 * qortool has no verb for it:
 *   soak_cfg_transfer download|upload PATH PORT TYPE
 * Exit status 0 on success; 1 with the library's error text on stderr; 2 on
 * a usage error. */
#include <qorcom.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
  if (argc != 5 || (strcmp(argv[1], "download") != 0 && strcmp(argv[1], "upload") != 0)) {
    fprintf(stderr, "usage: %s download|upload PATH PORT TYPE\n", argv[0]);
    return 2;
  }
  const int port = atoi(argv[3]);
  const int type = atoi(argv[4]);
  const bool ok = strcmp(argv[1], "download") == 0 ? Tavix_DownloadCF(argv[2], port, type)
                                                   : Tavix_UploadCF(argv[2], port, type);
  if (!ok) {
    char text[4200] = "";
    Tavix_GetLastError(text, 0);
    fprintf(stderr, "%s\n", text);
    return 1;
  }
  return 0;
}
