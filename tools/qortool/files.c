/* files.c - see files.h. */
#include "files.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

struct firmware_image* load_firmware(const char* verb, const char* path) {
  char why[256];
  struct firmware_image* image = firmware_image_load(path, why, sizeof why);
  if (image == NULL) {
    fprintf(
        stderr,
        "qortool: %s: %s is no firmware file the library can load (Motorola S-records or Intel hex, lines "
        "ended CR LF): %s\n",
        verb, path, why);
  }
  return image;
}

int read_whole_file(const char* path, size_t limit, unsigned char** data, size_t* size) {
  FILE* f = fopen(path, "rb");
  if (f == NULL) return 0;
  size_t capacity = 65536, used = 0;
  unsigned char* buffer = malloc(capacity);
  while (buffer != NULL) {
    if (used == capacity) {
      if (capacity > limit) {
        errno = EFBIG;
        break;
      }
      unsigned char* bigger = realloc(buffer, capacity * 2);
      if (bigger == NULL) break;
      buffer = bigger;
      capacity *= 2;
    }
    const size_t n = fread(buffer + used, 1, capacity - used, f);
    used += n;
    if (n == 0) {
      const int failed = ferror(f);
      fclose(f);
      if (failed || used > limit) {
        free(buffer);
        errno = failed ? EIO : EFBIG;
        return 0;
      }
      *data = buffer;
      *size = used;
      return 1;
    }
  }
  free(buffer);
  fclose(f);
  if (errno == 0) errno = ENOMEM;
  return 0;
}

int make_scratch_file(const char* target, char* path, size_t size) {
  if (target != NULL) {
    snprintf(path, size, "%s.qortool-XXXXXX", target);
  } else {
    const char* dir = getenv("TMPDIR");
    snprintf(path, size, "%s/qortool-XXXXXX", dir != NULL && *dir != '\0' ? dir : "/tmp");
  }
  const int fd = mkstemp(path);
  if (fd < 0) return 0;
  if (target != NULL) {
    /* The permissions a newly created file would get, not mkstemp's 0600. */
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
  }
  close(fd);
  return 1;
}

long long file_size(const char* path) {
  struct stat info;
  return stat(path, &info) == 0 ? (long long)info.st_size : -1;
}
