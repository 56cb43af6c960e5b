/* transfer_call.c - see transfer_call.h. */
#include "transfer_call.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "connection_hint.h"
#include "library_error.h"
#include "output.h"
#include "progress.h"
#include "qorcom.h"

/* Each call_ function runs on transfer_run's worker thread with a struct call as its context, and
   returns the library's result. */
int call_download_cf(void* c) {
  const struct call* x = c;
  return Tavix_DownloadCF(x->path, x->o->port, x->o->type);
}
int call_upload_cf(void* c) {
  const struct call* x = c;
  return Tavix_UploadCF(x->path, x->o->port, x->o->type);
}
int call_download_fw(void* c) {
  const struct call* x = c;
  return Tavix_DownloadMOT(x->path, x->o->port, x->o->type);
}
int call_repair_fw(void* c) {
  const struct call* x = c;
  return Tavix_RepairMOT(x->path, x->o->port, x->o->type);
}
int call_repair_cf(void* c) {
  const struct call* x = c;
  return Tavix_RepairCF(x->path, x->o->port, x->o->type);
}
int call_write_range(void* c) {
  const struct call* x = c;
  return Tavix_DownloadMisc(x->path, x->o->port, x->o->type, x->address);
}
int call_read_range(void* c) {
  const struct call* x = c;
  return Tavix_UploadMisc(x->path, x->o->port, x->o->type, x->address, x->length);
}
int call_catch_boot(void* c) {
  const struct call* x = c;
  /* A failed catch returns 0 at once. With no path, catching the boot loader alone is success. */
  if (!Tavix_CatchBoot(x->o->port, x->o->type)) return 0;
  /* The link CatchBoot left open carries the file; it closes with the process. */
  return x->path == NULL || Tavix_DownloadMOTCF(x->path, x->o->port, x->o->type);
}
int call_boot_info(void* c) {
  const struct call* x = c;
  return Tavix_GetBootInformationFromBOOT(x->text, x->o->port, x->o->type);
}
int call_reboot(void* c) {
  const struct call* x = c;
  return Tavix_RebootUsingBoot(x->o->port, x->o->type);
}
int call_wait_start(void* c) {
  const struct call* x = c;
  return Tavix_WaitForMessage(x->text, x->o->port, x->o->type, x->timeout_ms);
}

/* The flash query goes through run_call as well, so it gets progress and Ctrl-C handling. */
int call_ask_flash(void* c) {
  const struct call* x = c;
  return remote_flash_ask(x->o->port, x->o->type, x->flash);
}

int report_call_failure_text(const struct options* o, const struct verb* v, const char* file,
                             unsigned address, const char* text, double seconds) {
  char hint[1800];
  /* The code is derived from the text, so a caller can pass text it already holds. */
  const int code = library_error_code(text);
  struct flash_failure why;
  /* `why` is filled here and then handed to transfer_hint with the code. */
  flash_state_failure(&why);
  transfer_hint(o, v, file, address, code, &why, hint, sizeof hint);
  /* Here the advice itself becomes the error text, with no hints beside it. */
  if (code == ERROR_NONE) {
    /* No error recorded: the advice says what qortool can tell. */
    const struct failure f = {.verb = v->name, .error_code = code, .error = hint, .seconds = seconds};
    return report_failure(o, &f);
  }
  /* Where the port did not open or the remote did not answer, the advice
   * every command gives comes first. */
  char* connection = connection_hint(o, text);
  /* The connection advice is listed first, then the advice for the transfer. */
  const struct failure f = {
      .verb = v->name, .error_code = code, .error = text, .hints = {connection, hint}, .seconds = seconds};
  report_failure(o, &f);
  free(connection);
  return 1;
}

int report_call_failure(const struct options* o, const struct verb* v, const char* file, unsigned address,
                        double seconds) {
  char text[128];
  Tavix_GetLastError(text, o->type);
  return report_call_failure_text(o, v, file, address, text, seconds);
}

/* After a stop by Ctrl-C: says what the remote was left with and which
 * command repairs it, removes `scratch`, and ends the process (the worker
 * thread is still inside the library). */
static void report_interrupted(const struct options* o, const struct verb* v, const struct transfer* t,
                               const char* file, unsigned address, const char* scratch) {
  /* The file is removed before _exit, since no cleanup runs after it. */
  if (scratch != NULL) unlink(scratch);
  char state[400], repair[1400];
  repair_command(o, v, file, address, repair, sizeof repair);
  interrupted_state(o, v, t, state, sizeof state);
  if (o->json) {
    /* An error code of -1 is written as null. */
    json_begin(v->name, 0, -1, "interrupted");
    json_bool("interrupted", 1);
    json_string("state", state);
    if (*repair) json_string("repair", repair);
    json_seconds(t->seconds);
    json_end();
  } else {
    fprintf(stderr, "qortool: %s interrupted: %s.\n", v->name, state);
    if (*repair) fprintf(stderr, "qortool: to bring it back, run: %s\n", repair);
  }
  /* _exit does not flush stdio, so both streams are flushed here. */
  fflush(stdout);
  fflush(stderr);
  _exit(EXIT_INTERRUPTED);
}

int run_call(const struct options* o, const struct verb* v, int (*fn)(void*), struct call* c,
             const char* file, const char* scratch, struct transfer* t) {
  struct progress progress;
  progress_init(&progress, stderr, o->quiet);
  /* The transfer is cleared so no earlier outputs remain. A NULL c->job makes transfer_run read
     the library's job getters. */
  memset(t, 0, sizeof *t);
  t->call = fn;
  t->context = c;
  t->type = o->type;
  t->job = c->job;
  if (transfer_run(t, &progress) != 0) {
    fprintf(stderr, "qortool: %s: cannot start a thread: %s\n", v->name, strerror(errno));
    /* 0 reads as a failed call, the same as the library's failure result. */
    return 0;
  }
  /* report_interrupted does not return; it ends the process. */
  if (t->interrupted) report_interrupted(o, v, t, file, c->address, scratch);
  return t->ok;
}
