/*
 * verify_command.h - qortool's verify: compares a firmware or configuration
 * file with a remote's flash, writing nothing, and reports the first
 * difference. Firmware and the configuration of most models are compared in
 * this process (flash_verify.h); the models that say themselves where their
 * configuration lies are compared with what the library's upload reads.
 */
#ifndef QORTOOL_VERIFY_COMMAND_H
#define QORTOOL_VERIFY_COMMAND_H

#include "options.h"

/* The exit status: 0 same, EXIT_DIFFERS, 1 on a failure. */
int cmd_verify(struct options* o, const char* path);

#endif
