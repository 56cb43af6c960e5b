/*
 * connection_hint.h - what to try next when a remote cannot be reached: the
 * port did not open (error 10) or the remote did not answer (error 30).
 * Every command gives the same advice, naming the serial port's device path
 * as the library resolves it and what is at that path, or the USB remote.
 */
#ifndef QORTOOL_CONNECTION_HINT_H
#define QORTOOL_CONNECTION_HINT_H

#include "options.h"

/* The hint after the library's error text `error`, one line without its
 * end; NULL when there is none. The caller frees it. */
char* connection_hint(const struct options* o, const char* error);

#endif
