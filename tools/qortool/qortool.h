/*
 * qortool.h - what qortool's commands share: the options of the command
 * line and the reporting of failures.
 */
#ifndef QORTOOL_H
#define QORTOOL_H

struct options {
  int port;
  int type;
  int json;
  int quiet;
  int timeout;
  int capacity;
  int answered; /* queries of this run that the remote answered */
};

/* Exit statuses besides 0 (success), 1 (failure) and 2 (usage). */
enum { EXIT_DIFFERS = 3, EXIT_INTERRUPTED = 130 };

/* What to try next after the library's error text `error`, on stderr. */
void print_hint(const struct options* o, const char* error);
/* `s` as a JSON string, quoted and escaped, on stdout. */
void print_json_string(const char* s);
/* A decimal, 0x hex or 0 octal integer from min to max into *value; 1 when it is one. */
int parse_long_long(const char* text, long long min, long long max, long long* value);

/* The transfer commands (transfer_verbs.c): the exit status, or -1 when
 * `command` with `nargs` arguments is none of them. */
int run_transfer_command(struct options* o, const char* command, char** args, int nargs);

#endif
