/*
 * flash_verify.h - compares a firmware or configuration file with a remote's
 * flash without writing it: the boot loader's checksum over the file's range
 * first, and only when that differs (or cannot be asked) a read-back that
 * names the first differing address. Works on every device type's link.
 *
 * The work runs in this process on the library's own device and flash code
 * (the same copy of the library that qortool's exports use): the remote is handed
 * to its boot loader as the library's firmware download does for that model,
 * and left as it was found: a remote that ran its application is restarted
 * (through the boot loader on the USB pipe models, by its boot loader's quiet
 * time on the others); a remote that was already in its boot loader stays
 * there. One call at a time.
 */
#ifndef QORTOOL_FLASH_VERIFY_H
#define QORTOOL_FLASH_VERIFY_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

enum flash_verify_method {
  FLASH_VERIFY_CHECKSUM = 1, /* the boot loader's checksum decided */
  FLASH_VERIFY_READ_BACK = 2 /* a read-back decided (after a checksum that differed or was not offered) */
};

/* How the remote was left. */
enum flash_verify_left {
  FLASH_LEFT_RESTARTED = 1,       /* its boot loader was told to start the application */
  FLASH_LEFT_RESTARTS_ITSELF = 2, /* its boot loader starts the application after its quiet time */
  FLASH_LEFT_IN_BOOT_LOADER = 3   /* it was found in its boot loader and stays there */
};

struct flash_verify_result {
  int error_code;             /* the library's code of the step that failed; 0 when compared */
  char error[96];             /* its text */
  int method;                 /* enum flash_verify_method */
  int same;                   /* every byte the file defines is in the flash */
  int checksum_asked;         /* the boot loader computed its checksum */
  unsigned remote_checksum;   /* when asked: the boot loader's */
  unsigned file_checksum;     /* and the file's over the same range */
  int differs_outside;        /* the checksum differed, the file's bytes did not (gaps, region 1) */
  long long first_difference; /* address, -1 when same */
  int file_byte;              /* at that address: the file's byte, -1 where it has none */
  int remote_byte;            /* the flash's byte, -1 where it was not read */
  long long bytes;            /* bytes the file defines */
  long long area_address;     /* configuration: where the area starts */
  int left;                   /* enum flash_verify_left; 0 when the remote was not reached */
};

/* Firmware (S-records or Intel hex) over its own addresses. Returns 1 when
 * the comparison ran (see r->same), 0 on failure (r->error_code). */
int flash_verify_firmware(const char* path, int port, int type, struct flash_verify_result* r);

/* A configuration file over the remote's configuration area, for the device
 * types whose area lies where the library puts it (0 to 5): the area's used
 * length comes from "GCFI", the hand-over is the upload's ("ULCF"). Returns
 * -1 for the other types, whose configuration is compared by an upload. */
int flash_verify_configuration(const char* path, int port, int type, struct flash_verify_result* r);

/* The running flash job of this process's flash module, as the library's
 * job getters report theirs: an empty name and 0 while none runs. */
void flash_verify_job(char* name, size_t size, int* percent);

#ifdef __cplusplus
}
#endif

#endif
