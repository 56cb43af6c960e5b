/*
 * advice.h - what qortool tells a user after a transfer command failed or
 * was stopped: what the remote was left with, and the command line that
 * brings it back (a repair through the boot loader, a reboot). The advice
 * depends on what the command writes into the remote, which its verb says.
 */
#ifndef QORTOOL_ADVICE_H
#define QORTOOL_ADVICE_H

#include <stddef.h>

#include "flash_state.h"
#include "options.h"
#include "transfer.h"

/* What a command writes into the remote. */
enum content {
  WRITES_NOTHING,
  WRITES_FIRMWARE,      /* a firmware file (records) */
  WRITES_CONFIGURATION, /* a configuration file */
  WRITES_RANGE,         /* a file at an address */
  WRITES_PROGRAM_START  /* a file as it is, at the boot loader's program start */
};

struct verb {
  const char* name;
  enum content content;
  int from_boot_loader; /* starts with the boot loader running (repairs, boot-info, catch-boot) */
  int only_asks;        /* asks the application a question and hands nothing over */
};

/* The command that writes the content of `v` (from `file`, at `address` for
 * a range) again through the boot loader; empty when `v` writes nothing.
 * (For a range or a file at the program start that is `v` itself.) */
void repair_command(const struct options* o, const struct verb* v, const char* file, unsigned address,
                    char* out, size_t size);

/* What to do after `v` failed with the library's error `code`; empty when
 * there is no advice of the command's own. `why` is the flash module's
 * cause of a failed flash step (NULL: none known): a remote that stopped
 * answering, or a file outside the boot loader's program area, is named as
 * such. The advice never suggests `v` itself: after a failure that the file
 * causes, the same command fails the same way. For ERROR_NONE (the library
 * recorded no error) it says what happened instead, as far as qortool can
 * tell: that stands in for the error text. */
void transfer_hint(const struct options* o, const struct verb* v, const char* file, unsigned address,
                   int code, const struct flash_failure* why, char* hint, size_t size);

/* What the remote was left with after `t`, a run of `v`, was stopped. */
void interrupted_state(const struct options* o, const struct verb* v, const struct transfer* t, char* state,
                       size_t size);

#endif
