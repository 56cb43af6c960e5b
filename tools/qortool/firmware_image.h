/*
 * firmware_image.h - a firmware file (Intel hex or Motorola S-records) read
 * with the library's own loader, so that qortool sees the same bytes at the
 * same addresses as a download would write.
 */
#ifndef QORTOOL_FIRMWARE_IMAGE_H
#define QORTOOL_FIRMWARE_IMAGE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct firmware_image;

/* Whether the file's first bytes look like Intel hex (':') or S-records ('S'
 * and a digit): 1 yes, 0 no, -1 when it cannot be read. */
int firmware_file_looks_like_records(const char* path);

/* Loads `path`; NULL with the reason in `error` (the loader's "Error in line
 * N: ..." or why the file did not open) when it cannot. */
struct firmware_image* firmware_image_load(const char* path, char* error, size_t error_size);
void firmware_image_free(struct firmware_image* image);

/* Bytes the file defines, its first and last address, its blocks. */
uint32_t firmware_image_size(const struct firmware_image* image);
uint32_t firmware_image_first(const struct firmware_image* image);
uint32_t firmware_image_last(const struct firmware_image* image);
size_t firmware_image_blocks(const struct firmware_image* image);

/* The file's byte at `address`, 0xFF where it defines none. */
uint8_t firmware_image_byte(const struct firmware_image* image, uint32_t address);

/* Compares the bytes the file defines with `data`, which holds `length`
 * bytes of flash from `base` on. Returns 1 when every defined byte matches
 * and lies inside data, else 0 with the lowest differing (or uncovered)
 * address in *first_difference. */
int firmware_image_compare(const struct firmware_image* image, uint32_t base, const uint8_t* data,
                           size_t length, uint32_t* first_difference);

#ifdef __cplusplus
}
#endif

#endif
