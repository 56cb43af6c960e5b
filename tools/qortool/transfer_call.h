/*
 * transfer_call.h - one long library call of a transfer command: its
 * arguments, run through transfer_run (progress, Ctrl-C), and the report
 * when it did not succeed: a failure with the library's text and the advice
 * for the command, or a stop with what the remote was left with.
 */
#ifndef QORTOOL_TRANSFER_CALL_H
#define QORTOOL_TRANSFER_CALL_H

#include <stddef.h>

#include "advice.h"
#include "flash_verify.h"
#include "options.h"
#include "remote_flash.h"
#include "transfer.h"

/* The arguments of one library call, handed to the worker thread. */
struct call {
  const struct options* o;
  const char* path;
  unsigned address;
  unsigned length;
  unsigned timeout_ms;
  char* text;
  struct flash_verify_result* result;                 /* verify's comparison in this process */
  struct remote_flash* flash;                         /* what the application says of its flash */
  void (*job)(char* name, size_t size, int* percent); /* NULL: the library's job getters */
};

/* The library's transfer exports over a struct call, for run_call. */
int call_download_cf(void* c);
int call_upload_cf(void* c);
int call_download_fw(void* c);
int call_repair_fw(void* c);
int call_repair_cf(void* c);
int call_write_range(void* c);
int call_read_range(void* c);
int call_catch_boot(void* c);
int call_boot_info(void* c);
int call_reboot(void* c);
int call_wait_start(void* c);
int call_ask_flash(void* c);

/* Runs fn(c) for `v` through transfer_run and returns its result, 0 also
 * when the worker could not start (said on stderr). When the user stops it,
 * it reports the stop with the repair of `file` (removing `scratch`) and
 * ends the process: the worker thread is still inside the library. */
int run_call(const struct options* o, const struct verb* v, int (*fn)(void*), struct call* c,
             const char* file, const char* scratch, struct transfer* t);

/* Reports a failed call of `v` with the library's error `text`, or its
 * last error: the text and the advice on stderr, or one JSON object.
 * Returns the exit status, 1. */
int report_call_failure_text(const struct options* o, const struct verb* v, const char* file,
                             unsigned address, const char* text, double seconds);
int report_call_failure(const struct options* o, const struct verb* v, const char* file, unsigned address,
                        double seconds);

#endif
