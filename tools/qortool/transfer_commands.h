/*
 * transfer_commands.h - qortool's commands that write files into a remote's
 * flash, read them back, compare them, and steer its boot loader: the table
 * of their verbs and arguments. Each long library call runs on a worker
 * thread (transfer_call.h) with progress and Ctrl-C.
 */
#ifndef QORTOOL_TRANSFER_COMMANDS_H
#define QORTOOL_TRANSFER_COMMANDS_H

#include "options.h"

/* The exit status of `command` with its `nargs` arguments, or -1 when it is
 * none of the transfer commands. */
int run_transfer_command(struct options* o, const char* command, char** args, int nargs);

#endif
