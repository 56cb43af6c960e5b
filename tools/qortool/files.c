/* files.c - see files.h. */
#include "files.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

/* What a path that is no regular file is, for a message. */
static const char* kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a pipe";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "no regular file";
}

/* The type and size come from fstat on the descriptor just opened, so they describe the very file
   that the open reached; the descriptor is closed at once because nothing is read from it, and
   *size is written only on success and may be NULL. */
int check_input_file(const char* verb, const char* path, int may_be_empty, long long* size) {
  /* Without O_NONBLOCK a pipe that no one writes to would hold the open. */
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat info;
  if (fd < 0 || fstat(fd, &info) != 0) {
    fprintf(stderr, "qortool: %s: cannot read %s: %s\n", verb, path, strerror(errno));
    if (fd >= 0) close(fd);
    return 0;
  }
  close(fd);
  if (!S_ISREG(info.st_mode)) {
    fprintf(stderr, "qortool: %s: %s is %s, not a regular file; the remote was not contacted\n", verb, path,
            kind_of(info.st_mode));
    return 0;
  }
  if (info.st_size == 0 && !may_be_empty) {
    fprintf(stderr, "qortool: %s: %s is empty: there is nothing to write; the remote was not contacted\n",
            verb, path);
    return 0;
  }
  if (size != NULL) *size = (long long)info.st_size;
  return 1;
}

int check_output_file(const char* verb, const char* path) {
  struct stat info;
  if (stat(path, &info) != 0) return 1; /* made new; its folder is checked by the scratch file */
  if (!S_ISREG(info.st_mode)) {
    fprintf(stderr,
            "qortool: %s: %s is %s, not a regular file that can be replaced; the remote was not contacted\n",
            verb, path, kind_of(info.st_mode));
    return 0;
  }
  if (access(path, W_OK) != 0) {
    fprintf(stderr, "qortool: %s: cannot replace %s: %s; the remote was not contacted\n", verb, path,
            strerror(errno));
    return 0;
  }
  return 1;
}

/* The image belongs to the caller, to be freed with firmware_image_free; why holds the loader's
   reason only for the message. */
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

/* With a limit of 16 MiB the capacity doubles from 64 KiB each time the buffer fills. A file of
   exactly 16 MiB fills 16 MiB, and the buffer doubles once more to 32 MiB because the capacity is
   not yet above the limit; the next read gives 0 and the call succeeds. A bigger file ends with
   EFBIG, either at end of file because used is above the limit or when the 32 MiB buffer fills. */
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
    /* fread gives 0 only at end of file or on an error; an empty file succeeds with *size 0 and
       the 64 KiB buffer, which is still the caller's to free. */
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
    /* A target of cfg.bin gives cfg.bin.qortool-XXXXXX, and mkstemp replaces the six X. The file
       stays in the target's folder so that a rename can put it in place of the target. */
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
