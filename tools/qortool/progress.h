/*
 * progress.h - shows the library's flash job and its progress on stderr
 * while a transfer runs: a bar redrawn in place on a terminal, a line per
 * job and per tenth of a job elsewhere, nothing when quiet.
 */
#ifndef QORTOOL_PROGRESS_H
#define QORTOOL_PROGRESS_H

#include <stdio.h>

enum progress_mode { PROGRESS_QUIET, PROGRESS_LINES, PROGRESS_BAR };

struct progress {
  enum progress_mode mode;
  FILE* out;
  char job[64]; /* the job shown last; empty between jobs */
  int percent;  /* the percentage shown last (bar) */
  int band;     /* the last tenth printed for this job (lines) */
  int drawn;    /* a bar is on the screen */
  long seconds; /* whole seconds shown last (bar, between jobs) */
};

/* Chooses the mode: quiet, else a bar when `out` is a terminal, else lines. */
void progress_init(struct progress* p, FILE* out, int quiet);

/* The library's job name (empty when no flash job runs), its progress 0 to
 * 100 and the seconds since the transfer started. Call it often: it prints
 * only what changed. */
void progress_update(struct progress* p, const char* job, int percent, double seconds);

/* A message of its own line (not in quiet mode), the bar kept below it. */
void progress_note(struct progress* p, const char* text);

/* Takes the bar off the screen; lines mode has nothing to end. */
void progress_finish(struct progress* p);

#endif
