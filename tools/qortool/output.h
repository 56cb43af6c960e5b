/*
 * output.h - what qortool prints for every command: its JSON objects, all of
 * one shape and written through one writer that escapes every string the
 * same way, the report of a failure (text on stderr or a JSON object), and
 * the remote's replies as text lines.
 *
 * Every JSON object is one line that starts with the same fields: "verb"
 * (the command), "ok", "error_code" (the library's code, 0 on success, null
 * when there is none known) and "error" (empty on success); the command's
 * own fields follow.
 */
#ifndef QORTOOL_OUTPUT_H
#define QORTOOL_OUTPUT_H

#include "options.h"

/* One JSON object: json_begin (or json_begin_ok for a success), the
 * command's fields, json_end. An error_code below 0 is written as null. */
void json_begin(const char* verb, int ok, int error_code, const char* error);
void json_begin_ok(const char* verb);
void json_string(const char* name, const char* value);
void json_number(const char* name, long long value);
void json_null(const char* name);
void json_bool(const char* name, int value);
void json_seconds(double seconds);
void json_end(void);

/* How a command failed, for report_failure. */
struct failure {
  const char* verb;      /* the command */
  const char* operation; /* the step that failed ("battery level"), NULL for the whole command */
  int error_code;        /* the library's code, -1 when none is known */
  const char* error;     /* the library's text, or qortool's own when the library recorded none */
  const char* hints[2];  /* what to try next, NULL or empty where there is nothing to say */
  double seconds;        /* how long the command ran; below 0 when not measured */
};

/* On stderr "qortool: OPERATION failed: ERROR" (the verb when there is no
 * operation) and a line "qortool: hint: ..." per hint; with --json one
 * object on stdout instead, its "hint" the hints' lines joined by LF, its
 * "operation" there only when it is not the verb. Returns the exit status,
 * 1. */
int report_failure(const struct options* o, const struct failure* f);

/* A reply of the remote (lines ended LF CR) as ordinary lines, under
 * "label:" unless it is NULL. */
void print_reply(const char* label, const char* reply);

#endif
