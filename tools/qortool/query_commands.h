/*
 * query_commands.h - qortool's commands that ask a remote running its
 * application and print its answer: info, battery, cf, send, send-only and
 * the infrared ones. Each is one or a few calls of the library's generic
 * exports, short enough to run on the main thread.
 */
#ifndef QORTOOL_QUERY_COMMANDS_H
#define QORTOOL_QUERY_COMMANDS_H

#include "options.h"

/* The exit status of `command` with its `nargs` arguments, or -1 when it is
 * none of the query commands. */
int run_query_command(struct options* o, const char* command, char** args, int nargs);

#endif
