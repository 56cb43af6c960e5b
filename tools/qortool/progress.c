/* progress.c - see progress.h. */
#include "progress.h"

#include <string.h>
#include <unistd.h>

/* Characters in the bar; at 50 % it fills 50 * 30 / 100 = 15 of them with '#', at 33 % it fills 9. */
enum { BAR_WIDTH = 30 };

void progress_init(struct progress* p, FILE* out, int quiet) {
  memset(p, 0, sizeof *p);
  p->out = out;
  /* -1 can never equal a clamped percentage or a whole second count, so the first progress_update
     always draws. */
  p->percent = -1;
  p->seconds = -1;
  if (quiet) {
    p->mode = PROGRESS_QUIET;
  } else {
    /* Only a terminal gets the bar, since it is redrawn with a carriage return and the erase-line
       escape. */
    p->mode = isatty(fileno(out)) ? PROGRESS_BAR : PROGRESS_LINES;
  }
}

static void draw_bar(struct progress* p, const char* job, int percent, long seconds) {
  if (*job == '\0') {
    /* Between flash jobs there is no percentage to show, so the elapsed whole seconds are shown
       instead. */
    fprintf(p->out, "\r\033[K(waiting for the remote, %ld s)", seconds);
  } else {
    char bar[BAR_WIDTH + 1];
    const int filled = percent * BAR_WIDTH / 100;
    for (int i = 0; i < BAR_WIDTH; ++i) bar[i] = i < filled ? '#' : '.';
    bar[BAR_WIDTH] = '\0';
    fprintf(p->out, "\r\033[K%-36s [%s] %3d %%", job, bar, percent);
  }
  fflush(p->out);
  p->drawn = 1;
}

void progress_update(struct progress* p, const char* job, int percent, double seconds) {
  if (percent < 0) percent = 0;
  if (percent > 100) percent = 100;
  const int same_job = strcmp(job, p->job) == 0;
  if (p->mode == PROGRESS_BAR) {
    const long whole = (long)seconds;
    /* Redraw only when something visible changed: with a named job the seconds are not shown, so
       they count only while the job is empty. */
    if (same_job && percent == p->percent && (*job != '\0' || whole == p->seconds)) return;
    snprintf(p->job, sizeof p->job, "%s", job);
    p->percent = percent;
    p->seconds = whole;
    draw_bar(p, job, percent, whole);
    return;
  }
  if (p->mode != PROGRESS_LINES) return;
  if (!same_job) {
    snprintf(p->job, sizeof p->job, "%s", job);
    /* A job starts with the progress the one before left (the library
     * resets it only when the new job reports): count from there. */
    p->band = percent / 10;
    if (*job != '\0') fprintf(p->out, "qortool: %s\n", job);
    return;
  }
  if (*job == '\0') return;
  if (percent / 10 < p->band) p->band = percent / 10; /* the job began anew from 0 */
  /* Each tenth is printed once; a jump from 0 to 35 prints "30 %" only. */
  if (percent / 10 > p->band) {
    p->band = percent / 10;
    fprintf(p->out, "qortool: %s: %d %%\n", job, p->band * 10);
  }
}

void progress_note(struct progress* p, const char* text) {
  if (p->mode == PROGRESS_QUIET) return;
  /* Erase the bar, write the note on its own line, then draw the bar again below it; the -1 start
     values are clamped to 0. */
  if (p->drawn) fputs("\r\033[K", p->out);
  fprintf(p->out, "qortool: %s\n", text);
  if (p->drawn) draw_bar(p, p->job, p->percent < 0 ? 0 : p->percent, p->seconds < 0 ? 0 : p->seconds);
  fflush(p->out);
}

void progress_finish(struct progress* p) {
  if (p->drawn) {
    /* The line is left empty, so later output starts at column 0. */
    fputs("\r\033[K", p->out);
    fflush(p->out);
    p->drawn = 0;
  }
}
