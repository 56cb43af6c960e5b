/* connection_hint.c - see connection_hint.h. */
#define _GNU_SOURCE /* open_memstream */
#include "connection_hint.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "device_model.h"
#include "library_error.h"

/* The kind of a file that is not a character device, for a hint. */
static const char* file_kind(mode_t mode) {
  if (S_ISREG(mode)) return "a regular file";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISBLK(mode)) return "a block device";
  return "not a device";
}

/* The device path of serial port o->port as the library resolves it: the
 * value of QORCOM_COM<port>, or /dev/ttyS<port-1> when that is unset or empty.
 * `variable` gets the variable's name; `empty` tells whether it is set but
 * empty (which a user may not expect to mean "unset"). */
struct serial_path {
  char variable[32];
  char fallback[32];
  const char* path;
  int empty;
};

static void resolve_serial_path(const struct options* o, struct serial_path* p) {
  snprintf(p->variable, sizeof p->variable, "QORCOM_COM%d", o->port);
  snprintf(p->fallback, sizeof p->fallback, "/dev/ttyS%d", o->port - 1);
  const char* value = getenv(p->variable);
  p->empty = value != NULL && *value == '\0';
  p->path = value != NULL && *value != '\0' ? value : p->fallback;
}

/* Why serial port o->port did not open, as far as this process can tell: the
 * port's path as the library resolves it, and what is at that path. */
static void serial_hint(const struct options* o, FILE* out) {
  struct serial_path resolved;
  resolve_serial_path(o, &resolved);
  const char* path = resolved.path;
  const char* variable = resolved.variable;
  char how[96] = "";
  if (resolved.empty) snprintf(how, sizeof how, "%s is set but empty, so ", variable);

  char state[256];
  int busy = 0; /* a terminal that opens here: the path is right */
  struct stat info;
  if (stat(path, &info) != 0) {
    if (errno == ENOENT) {
      snprintf(state, sizeof state, "which does not exist");
    } else {
      snprintf(state, sizeof state, "which cannot be reached: %s", strerror(errno));
    }
  } else if (!S_ISCHR(info.st_mode)) {
    snprintf(state, sizeof state, "which is not a serial device but %s", file_kind(info.st_mode));
  } else {
    /* The library opened it the same way a moment ago. */
    const int fd = open(path, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && (errno == EACCES || errno == EPERM)) {
      snprintf(state, sizeof state,
               "which you may not open (%s); join the group that owns it (often dialout)", strerror(errno));
    } else if (fd < 0) {
      snprintf(state, sizeof state, "which does not open: %s", strerror(errno));
    } else {
      const int terminal = isatty(fd);
      close(fd);
      if (terminal) {
        snprintf(state, sizeof state,
                 "a terminal that did not open for the library: is another program using it?");
        busy = 1;
      } else {
        snprintf(state, sizeof state, "which is not a serial device (a character device, but no terminal)");
      }
    }
  }
  fprintf(out, "%sserial port %d is %s, %s; ", how, o->port, path, state);
  if (busy) {
    fprintf(out, "close that program, or choose another port with --port");
  } else {
    fprintf(out, "set %s to the remote's device (e.g. /dev/ttyUSB0), or choose another port with --port",
            variable);
  }
}

/* What to try next, for the failures a person can do something about. */
static void write_hint(const struct options* o, const char* error, FILE* out) {
  const char* sim_dir = getenv("QORCOM_SIM_DIR");
  const int simulated = sim_dir != NULL && *sim_dir != '\0';
  const int code = library_error_code(error);
  const enum device_link link = device_model_link(o->type);
  const int usb = link != DEVICE_LINK_SERIAL;
  if (o->answered > 0) {
    /* Port and type were right a moment ago: do not send the user after them. */
    if (code == ERROR_PORT_OPEN_FAILED) {
      fprintf(out,
              "the %s opened for the %d earlier %s of this run; was it unplugged, or taken by another "
              "program?",
              usb ? "USB remote" : "port", o->answered, o->answered == 1 ? "query" : "queries");
    } else {
      fprintf(out,
              "the remote answered the %d earlier %s of this run, so port and type are right; was it "
              "switched off, unplugged or restarted, or is the line noisy (see Troubleshooting in qortool's "
              "README)? Run the command again.",
              o->answered, o->answered == 1 ? "query" : "queries");
    }
    return;
  }
  if (code == ERROR_PORT_OPEN_FAILED) {
    if (usb) {
      const char* kind = link == DEVICE_LINK_USB_HID ? "--hid" : "--pipe";
      if (simulated) {
        fprintf(out, "no simulated USB remote in %s; start one with 'qorsim %s'", sim_dir, kind);
      } else {
        fprintf(out,
                "no USB remote found; is it plugged in, and are the udev rules (70-qorcom-remotes.rules) "
                "installed? For a simulated one set QORCOM_SIM_DIR and run 'qorsim %s'",
                kind);
      }
    } else {
      serial_hint(o, out);
    }
  } else if (code == ERROR_COMMAND_NOT_SENT) {
    char where[160] = "";
    if (!usb) {
      struct serial_path resolved;
      resolve_serial_path(o, &resolved);
      if (resolved.empty) {
        snprintf(where, sizeof where, " on serial port %d (%s, as %s is set but empty)", o->port,
                 resolved.path, resolved.variable);
      } else {
        snprintf(where, sizeof where, " on serial port %d (%s)", o->port, resolved.path);
      }
    }
    fprintf(out,
            "the remote did not answer%s; is it switched on, connected to this port and running its "
            "application (not its boot loader)? Is --type %d its model?",
            where, o->type);
  }
}

char* connection_hint(const struct options* o, const char* error) {
  char* text = NULL;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  if (out == NULL) return NULL;
  write_hint(o, error, out);
  fclose(out);
  if (size == 0) {
    free(text);
    return NULL;
  }
  return text;
}
