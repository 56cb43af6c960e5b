/*
 * options.h - qortool's command line: the options every command reads, the
 * exit statuses, and the parsing of options and numbers, so that a wrong
 * command line is refused (exit 2) before anything reaches a remote.
 */
#ifndef QORTOOL_OPTIONS_H
#define QORTOOL_OPTIONS_H

struct options {
  int port;
  int type;
  int json;
  int quiet;
  int timeout;
  int capacity;
  int answered; /* queries of this run that the remote answered */
};

/* The port and device type a command line that names none talks to. */
enum { DEFAULT_PORT = 1, DEFAULT_TYPE = 0 };

/* Exit statuses besides 0 (success), 1 (failure) and 2 (usage). */
enum { EXIT_DIFFERS = 3, EXIT_INTERRUPTED = 130 };

/* Reads the options of argv into *o. Returns -1 when a command follows
 * (argv[*command] is its name), else the exit status: 0 after --help or
 * --version, 2 after a message on stderr. */
int parse_options(int argc, char** argv, struct options* o, int* command);

enum number_result { NUMBER_OK, NOT_A_NUMBER, OUT_OF_RANGE };

/* A decimal, 0x hex or 0 octal integer from min to max into *value. */
enum number_result parse_number(const char* text, long long min, long long max, long long* value);
/* The same as a yes (1) or no (0), into a long long or a long. */
int parse_long_long(const char* text, long long min, long long max, long long* value);
int parse_int(const char* text, long min, long max, long* value);

#endif
