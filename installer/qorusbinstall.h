/* libqorusbinstall.so: sets up access to the remotes' USB devices.
 *
 * A program loads the library by name at start-up, looks up `install` and
 * calls it once; a missing library or export is no error and is skipped. */
#ifndef QORUSBINSTALL_H
#define QORUSBINSTALL_H

#define QORUSBINSTALL_LIBRARY "libqorusbinstall.so"

#ifdef __cplusplus
extern "C" {
#endif

/* Stages the remotes' udev rules file from the current directory in udev's
 * rules directory (QORUSBINSTALL_RULES_DIR, else /etc/udev/rules.d) and has
 * udev reload its rules. Prints the outcome's text on standard output.
 * Returns 0 when access was set up, 2 on every failure. */
int install(void);
typedef int (*qorusbinstall_install_fn)(void);

#ifdef __cplusplus
}
#endif

#endif
