/*
 * transfer.h - runs one long library call (a download, repair, upload,
 * reboot or wait) on a worker thread while the calling thread shows the
 * library's job name and progress and watches for Ctrl-C.
 *
 * The library offers no way to stop a transfer. A first SIGINT or SIGTERM
 * therefore stops at once only while no flash job runs (the link is between
 * steps); during a flash job it waits for that job to end and stops before
 * the next one goes far. A second signal stops at once. Stopping leaves the
 * worker thread inside the library: the caller reports the remote's state
 * and ends the process with _exit, which closes the link.
 */
#ifndef QORTOOL_TRANSFER_H
#define QORTOOL_TRANSFER_H

#include <stddef.h>

#include "progress.h"

/* The flash jobs a transfer went through, as far as polling saw them. */
enum transfer_job {
  JOB_CLEAR = 1 << 0,
  JOB_PROGRAM = 1 << 1,
  JOB_CHECKSUM = 1 << 2,
  JOB_VALIDATE = 1 << 3,
  JOB_READ = 1 << 4,
  JOB_REBOOT = 1 << 5,
  JOB_OTHER = 1 << 6
};

struct transfer {
  /* In: the call, run on the worker thread; it returns the library's result. */
  int (*call)(void* context);
  void* context;
  int type; /* for the job and progress getters */
  /* Where the job name and progress come from when the work runs in this
   * process rather than in the library: NULL for the library's getters. */
  void (*job)(char* name, size_t size, int* percent);

  /* Out. */
  int ok;            /* the call's result (when not interrupted) */
  int interrupted;   /* stopped by a signal before the call returned */
  int seen;          /* the transfer_job bits of the jobs seen */
  int stopped_in;    /* the job running when it stopped (0: between jobs) */
  char stop_job[64]; /* its name */
  double seconds;    /* from start to end or stop */
};

/* Runs t->call with `progress` shown; returns when the call returned or a
 * signal stopped the transfer (t->interrupted). Nonzero when the worker
 * could not be started. */
int transfer_run(struct transfer* t, struct progress* progress);

#endif
