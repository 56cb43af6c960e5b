/*
 * remote_flash.h - what a remote's application says of its flash, asked
 * before a firmware download hands the remote to its boot loader: a file
 * that cannot lie in the flash is refused while the remote still runs its
 * application. The configuration information ("GCFI") reports the flash's
 * size (field 7) and where the configuration area lies in it (field 9, its
 * size field 8); the flash's first address is not reported, so a file is
 * held against the range the flash can cover around its configuration area.
 * A field that is missing or not a plausible number is not used.
 */
#ifndef QORTOOL_REMOTE_FLASH_H
#define QORTOOL_REMOTE_FLASH_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct remote_flash {
  int size_known;
  uint64_t size;  /* bytes */
  int area_known; /* the configuration area, inside the flash */
  uint32_t area_address;
  uint32_t area_size;
};

/* Asks the remote on `port` (device type `type`) for its configuration
 * information, as the library's configuration download does. 1 when it
 * answered (whatever its fields say), 0 when not, with the library's error
 * recorded (10, 13, 30 or 40). */
int remote_flash_ask(int port, int type, struct remote_flash* r);

/* Whether data from `first` to `last` can lie in the flash `r` describes:
 * 1 when they can or nothing is known, else 0 with the reason in `why`
 * ("FILE spans 0x... to 0x..., the remote's flash ..."). */
int remote_flash_holds(const struct remote_flash* r, const char* file, uint32_t first, uint32_t last,
                       char* why, size_t size);

/* "the remote reports no flash size" or the like when `r` gives nothing to
 * hold a file against, else NULL. */
const char* remote_flash_unknown(const struct remote_flash* r);

#ifdef __cplusplus
}
#endif

#endif
