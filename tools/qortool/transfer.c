/* transfer.c - see transfer.h. */
#include "transfer.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <stdatomic.h>
#include <string.h>
#include <time.h>

#include "qorcom.h"

/* While stopping, as often as the library itself looks at its jobs. */
enum { POLL_MS = 100, STOPPING_POLL_MS = 2 };

struct worker {
  struct transfer* transfer;
  atomic_int done;
  int result;
};

static void* work(void* argument) {
  struct worker* w = argument;
  w->result = w->transfer->call(w->transfer->context);
  atomic_store(&w->done, 1);
  return NULL;
}

static double now_seconds(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

/* The job bit of a name the library reports. */
static int job_of(const char* name) {
  if (*name == '\0') return 0;
  if (strncmp(name, "Clearing", 8) == 0) return JOB_CLEAR;
  if (strcmp(name, "Programming target") == 0) return JOB_PROGRAM;
  if (strcmp(name, "Reading checksum of target program") == 0) return JOB_CHECKSUM;
  if (strcmp(name, "Validating target program") == 0) return JOB_VALIDATE;
  if (strcmp(name, "Reading target program") == 0) return JOB_READ;
  if (strcmp(name, "Rebooting target") == 0) return JOB_REBOOT;
  return JOB_OTHER;
}

/* The running job's name and progress, from the library or from t->job. */
static void current_job(const struct transfer* t, char* name, size_t size, int* percent) {
  if (t->job != NULL) {
    t->job(name, size, percent);
    return;
  }
  Tavix_GetJobName(name, t->type);
  *percent = Tavix_GetProgress(t->type);
}

int transfer_run(struct transfer* t, struct progress* progress) {
  t->ok = 0;
  t->interrupted = 0;
  t->seen = 0;
  t->stopped_in = 0;
  t->stop_job[0] = '\0';
  /* The worker and every thread the library starts from it inherit the
   * blocked signals, so they reach this thread only, through sigtimedwait. */
  sigset_t stop_signals, previous;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, &previous);

  struct worker w = {.transfer = t, .result = 0};
  atomic_init(&w.done, 0);
  const double start = now_seconds();
  pthread_t thread;
  if (pthread_create(&thread, NULL, work, &w) != 0) {
    pthread_sigmask(SIG_SETMASK, &previous, NULL);
    return -1;
  }
  int stopping = 0;          /* a first signal came during a job */
  char waiting_for[64] = ""; /* that job's name */
  char job[64] = "";
  for (;;) {
    if (atomic_load(&w.done)) break;
    int percent = 0;
    current_job(t, job, sizeof job, &percent);
    t->seen |= job_of(job);
    progress_update(progress, job, percent, now_seconds() - start);
    if (stopping && strcmp(job, waiting_for) != 0) {
      t->interrupted = 1;
      break;
    }
    const long wait_ms = stopping ? STOPPING_POLL_MS : POLL_MS;
    const struct timespec timeout = {wait_ms / 1000, (wait_ms % 1000) * 1000000L};
    const int signal = sigtimedwait(&stop_signals, NULL, &timeout);
    if (signal < 0) continue; /* time-out or EINTR */
    if (atomic_load(&w.done)) break;
    current_job(t, job, sizeof job, &percent);
    if (stopping || *job == '\0') {
      t->interrupted = 1;
      break;
    }
    stopping = 1;
    snprintf(waiting_for, sizeof waiting_for, "%s", job);
    char note[160];
    snprintf(note, sizeof note,
             "stopping when \"%s\" ends (the library cannot stop a job); Ctrl-C again stops at once", job);
    progress_note(progress, note);
  }
  t->seconds = now_seconds() - start;
  progress_finish(progress);
  if (t->interrupted) {
    int percent = 0;
    current_job(t, job, sizeof job, &percent);
    t->stopped_in = job_of(job);
    snprintf(t->stop_job, sizeof t->stop_job, "%s", job);
    /* The worker stays in the library; the caller ends the process. */
    return 0;
  }
  pthread_join(thread, NULL);
  pthread_sigmask(SIG_SETMASK, &previous, NULL);
  t->ok = w.result;
  return 0;
}
