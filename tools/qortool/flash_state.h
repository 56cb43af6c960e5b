/*
 * flash_state.h - what the library's flash module in this process shows of
 * a transfer, for qortool's report after it failed or was stopped. The
 * library's error code says which step failed ("Programm failed!",
 * "Checksum!"); the module's text says whether the remote answered with a
 * fault or stopped answering, which calls for other advice. The module also
 * keeps the program area the boot loader reported, and whether the transfer
 * got as far as the boot loader.
 */
#ifndef QORTOOL_FLASH_STATE_H
#define QORTOOL_FLASH_STATE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum flash_cause {
  FLASH_CAUSE_NONE = 0,  /* no failure text: the remote answered (a checksum that differs, say) */
  FLASH_CAUSE_TIMED_OUT, /* the boot loader stopped answering in the middle of a job */
  FLASH_CAUSE_LINK_CUT,  /* the link went away under a running job (a USB remote unplugged) */
  FLASH_CAUSE_OTHER      /* the boot loader or a check refused (the text says what) */
};

struct flash_failure {
  int cause;      /* enum flash_cause */
  char text[200]; /* the flash module's text, empty for FLASH_CAUSE_NONE */
  int area_known; /* the boot loader reported its program area (region 0) */
  uint32_t area_first;
  uint32_t area_last;
};

/* The last failure of this process's flash module. */
void flash_state_failure(struct flash_failure* f);

/* Whether `cause` means that the remote stopped answering. */
int flash_failure_link_lost(int cause);

/* Whether the flash module has opened its link to a boot loader (so the
 * remote was handed over, for a transfer that starts in the application),
 * and whether that boot loader has answered. */
int flash_state_link_opened(void);
int flash_state_boot_loader_answered(void);

#ifdef __cplusplus
}
#endif

#endif
