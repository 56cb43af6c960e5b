/*
 * files.h - the files of qortool's transfer commands: firmware files checked
 * with the library's loader before a remote is handed to its boot loader,
 * scratch files that a library upload fills before they replace the target,
 * and whole files read for a comparison.
 */
#ifndef QORTOOL_FILES_H
#define QORTOOL_FILES_H

#include <stddef.h>

#include "firmware_image.h"

#define MAX_READ_BACK (16u << 20) /* the most a read or verify brings back */

/* Whether `path` can be read as the input of `verb`: an existing regular
 * file (a folder holds no bytes; a pipe, which would make the transfer wait
 * for its writer, or a device has no length), and not empty unless
 * `may_be_empty`. Its size into *size. 0 after saying on stderr why not; no
 * remote has been asked anything yet. */
int check_input_file(const char* verb, const char* path, int may_be_empty, long long* size);

/* Whether `path` can take the output of `verb`: it does not exist (its
 * folder is checked when the scratch file beside it is made), or it is a
 * regular file that may be written. 0 after saying on stderr why not. */
int check_output_file(const char* verb, const char* path);

/* A firmware file the library's loader accepts, checked before the remote
 * is handed to its boot loader (a load failure there leaves it waiting);
 * NULL after saying on stderr why `verb` refuses it. */
struct firmware_image* load_firmware(const char* verb, const char* path);

/* Reads a whole file of at most `limit` bytes into *data (malloc'd); 0 with
 * errno set when it cannot. */
int read_whole_file(const char* path, size_t limit, unsigned char** data, size_t* size);

/* A new empty file for the library to fill, its name into `path`: beside
 * `target` (so that a rename puts it in place) or, for a NULL target, in the
 * temporary folder. 0 with errno set when it cannot be made. */
int make_scratch_file(const char* target, char* path, size_t size);

/* The size of a file, -1 when it cannot be told. */
long long file_size(const char* path);

#endif
