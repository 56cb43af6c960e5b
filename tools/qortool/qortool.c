/*
 * qortool - talk to a touchscreen remote through libqorcom from a shell.
 *
 * Plain C over the exports of qorcom.h; it links the library's layers
 * rather than libqorcom.so (see CMakeLists.txt). The example of the public
 * interface alone is examples/remote_info.c.
 */
#include <errno.h>
#include <fcntl.h>
#include <getopt.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "qorcom.h"
#include "qortool.h"

#define QORTOOL_VERSION "1.0.0"
#define TEXT_SIZE 4200 /* a whole reply of the remote and its terminator */

static const char usage[] =
    "Usage: qortool [OPTIONS] COMMAND [ARGS]\n"
    "Talk to a touchscreen remote through the qorcom library.\n"
    "\n"
    "Commands:\n"
    "  info                   identification, configuration area and battery level\n"
    "  battery                battery level\n"
    "  cf [INDEX]             configuration area information (whole, or field INDEX)\n"
    "  send COMMAND           send a command and print the reply\n"
    "  send-only COMMAND      send a command without waiting for a reply\n"
    "  ir-send P1 P2 P3 HEX   send an infrared code (HEX: the code bytes, e.g. 0a1b2c)\n"
    "  ir-stop                stop sending an infrared code\n"
    "  ir-learn [A|B]         learn an infrared code and print its bytes in hex\n"
    "\n"
    "Transfer commands (the remote runs its application unless said otherwise):\n"
    "  download-cf FILE       write a configuration file into the remote\n"
    "  upload-cf FILE         read the remote's configuration into FILE\n"
    "  download-fw FILE       write a firmware file (S-records or Intel hex)\n"
    "  verify FILE            compare a firmware or configuration file with the remote's\n"
    "                         flash (boot loader checksum, then read-back on a mismatch);\n"
    "                         names the first differing address\n"
    "  repair-fw FILE         write a firmware file through the boot loader, which runs\n"
    "  repair-cf FILE         write a configuration file through the boot loader, which runs\n"
    "  write ADDRESS FILE     write FILE at a flash address (USB HID remotes, types 3 and 5)\n"
    "  read ADDRESS LENGTH FILE\n"
    "                         read LENGTH bytes from a flash address into FILE (types 3 and 5)\n"
    "  catch-boot [FILE]      reach the running boot loader; with FILE, write it at the\n"
    "                         program start\n"
    "  boot-info              the running boot loader's product and version\n"
    "  reboot                 make the boot loader start the application (types 6 and 7)\n"
    "  wait-start [MS]        wait up to MS (default 25000) for the start-up report\n"
    "\n"
    "Options:\n"
    "  -p, --port N           port number (default 1; serial port N is COMN, see below)\n"
    "  -t, --type T           device type: 0 Ostra, 1 Salvi, 2 Vesko, 3/5 Pirel, 4 Ostrel,\n"
    "                         6 Pellam, 7 Ketrin (default 0)\n"
    "      --timeout MS       reply time-out of send (default 1000)\n"
    "      --capacity N       buffer size for ir-learn (default 1024)\n"
    "      --json             print results as JSON\n"
    "  -q, --quiet            no progress on stderr\n"
    "  -h, --help             show this help\n"
    "  -V, --version          show the version\n"
    "\n"
    "Serial port N is the device named by the environment variable QORCOM_COM<N>\n"
    "(for example QORCOM_COM1=/dev/ttyUSB0); when it is unset or empty,\n"
    "/dev/ttyS<N-1>. It must be a terminal device (a serial port). With\n"
    "QORCOM_SIM_DIR set, the USB families talk to a simulated remote (see qorsim).\n"
    "Transfers show the library's job and progress on stderr: a bar on a terminal,\n"
    "else a line per job and per 10 %. Ctrl-C stops a transfer when its current\n"
    "flash job ends (twice: at once) and says which command brings the remote back.\n"
    "Exit status: 0 on success, 1 when the remote or the library reports a failure,\n"
    "2 on a usage error, 3 when verify finds a difference, 130 when interrupted.\n";

/* The library's error code is sticky and starts at "No error occurred": in a
 * fresh process that text means the remote gave no valid answer. */
static int no_error_recorded(const struct options* o) {
  char text[128];
  Tavix_GetLastError(text, o->type);
  return strcmp(text, "No error occurred") == 0;
}

static int is_hid_type(int type) { return type == 3 || type == 5; }
static int is_pipe_type(int type) { return type == 6 || type == 7; }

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
static void print_serial_hint(const struct options* o) {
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
  fprintf(stderr, "qortool: hint: %sserial port %d is %s, %s; ", how, o->port, path, state);
  if (busy) {
    fprintf(stderr, "close that program, or choose another port with --port\n");
  } else {
    fprintf(stderr, "set %s to the remote's device (e.g. /dev/ttyUSB0), or choose another port with --port\n",
            variable);
  }
}

/* What to try next, for the failures a person can do something about. */
void print_hint(const struct options* o, const char* error) {
  const char* sim_dir = getenv("QORCOM_SIM_DIR");
  const int simulated = sim_dir != NULL && *sim_dir != '\0';
  const int usb = is_hid_type(o->type) || is_pipe_type(o->type);
  if (o->answered > 0) {
    /* Port and type were right a moment ago: do not send the user after them. */
    if (strncmp(error, "Error 0010:", 11) == 0) {
      fprintf(stderr,
              "qortool: hint: the %s opened for the %d earlier %s of this run; was it unplugged, or taken by "
              "another program?\n",
              usb ? "USB remote" : "port", o->answered, o->answered == 1 ? "query" : "queries");
    } else {
      fprintf(stderr,
              "qortool: hint: the remote answered the %d earlier %s of this run, so port and type are right; "
              "was it switched off, unplugged or restarted, or is the line noisy (see Troubleshooting in "
              "qortool's README)? Run the command again.\n",
              o->answered, o->answered == 1 ? "query" : "queries");
    }
    return;
  }
  if (strncmp(error, "Error 0010:", 11) == 0) {
    if (usb) {
      const char* kind = is_hid_type(o->type) ? "--hid" : "--pipe";
      if (simulated) {
        fprintf(stderr, "qortool: hint: no simulated USB remote in %s; start one with 'qorsim %s'\n", sim_dir, kind);
      } else {
        fprintf(stderr,
                "qortool: hint: no USB remote found; is it plugged in, and are the udev rules "
                "(70-qorcom-remotes.rules) installed? For a simulated one set QORCOM_SIM_DIR and run 'qorsim %s'\n",
                kind);
      }
    } else {
      print_serial_hint(o);
    }
  } else if (strncmp(error, "Error 0030:", 11) == 0) {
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
    fprintf(stderr,
            "qortool: hint: the remote did not answer%s; is it switched on, connected to this port and "
            "running its application (not its boot loader)? Is --type %d its model?\n",
            where, o->type);
  }
}

static int fail(const struct options* o, const char* what) {
  char text[128];
  Tavix_GetLastError(text, o->type);
  if (strcmp(text, "No error occurred") == 0) {
    if (o->answered > 0) {
      snprintf(text, sizeof text, "no valid answer from the remote (it answered %d earlier %s)", o->answered,
               o->answered == 1 ? "query" : "queries");
    } else {
      snprintf(text, sizeof text, "no valid answer from the remote (is it on port %d, type %d?)", o->port, o->type);
    }
  }
  if (o->json) {
    printf("{\"ok\": false, \"operation\": \"%s\", \"error\": \"%s\"}\n", what, text);
  } else {
    fprintf(stderr, "qortool: %s failed: %s\n", what, text);
    print_hint(o, text);
  }
  return 1;
}

/* Prints a reply as a JSON string (escaped) or as text. */
void print_json_string(const char* s) {
  putchar('"');
  for (const unsigned char* p = (const unsigned char*)s; *p; ++p) {
    if (*p == '"' || *p == '\\') {
      printf("\\%c", *p);
    } else if (*p < 0x20) {
      printf("\\u%04x", *p);
    } else {
      putchar(*p);
    }
  }
  putchar('"');
}

/* Reply lines end LF CR; show them as ordinary lines. */
static void print_reply(const char* label, const char* reply) {
  if (label) printf("%s:\n", label);
  for (const char* p = reply; *p; ++p) {
    if (*p != '\r') putchar(*p);
  }
  if (*reply && reply[strlen(reply) - 1] != '\n' && reply[strlen(reply) - 1] != '\r') putchar('\n');
}

static int cmd_info(struct options* o) {
  static char product[TEXT_SIZE], boot[TEXT_SIZE], app[TEXT_SIZE], cf[TEXT_SIZE];
  if (!Tavix_GetProductInformation(-1, product, o->port, o->type)) return fail(o, "product information");
  ++o->answered;
  if (!Tavix_GetBootInformation(-1, boot, o->port, o->type)) return fail(o, "boot information");
  ++o->answered;
  if (!Tavix_GetApplicationInformation(-1, app, o->port, o->type)) return fail(o, "application information");
  ++o->answered;
  if (!Tavix_GetCFinformation(-1, cf, o->port, o->type)) return fail(o, "configuration information");
  ++o->answered;
  const int battery = Tavix_GetBatteryLevel(o->port, o->type);
  if (battery < 0 || (battery == 0 && !no_error_recorded(o))) return fail(o, "battery level");
  if (o->json) {
    printf("{\"ok\": true, \"product\": ");
    print_json_string(product);
    printf(", \"boot\": ");
    print_json_string(boot);
    printf(", \"application\": ");
    print_json_string(app);
    printf(", \"configuration\": ");
    print_json_string(cf);
    printf(", \"battery\": %d}\n", battery);
  } else {
    print_reply("Product", product);
    print_reply("Boot loader", boot);
    print_reply("Application", app);
    print_reply("Configuration area", cf);
    printf("Battery level: %d\n", battery);
  }
  return 0;
}

static int cmd_battery(const struct options* o) {
  const int level = Tavix_GetBatteryLevel(o->port, o->type);
  /* 0 is also what a remote that did not wake up gives; the error tells. */
  if (level < 0 || (level == 0 && !no_error_recorded(o))) return fail(o, "battery level");
  if (o->json) {
    printf("{\"ok\": true, \"battery\": %d}\n", level);
  } else {
    printf("%d\n", level);
  }
  return 0;
}

static int cmd_cf(const struct options* o, int index) {
  static char text[TEXT_SIZE];
  if (!Tavix_GetCFinformation(index, text, o->port, o->type)) return fail(o, "configuration information");
  if (o->json) {
    printf("{\"ok\": true, \"configuration\": ");
    print_json_string(text);
    printf("}\n");
  } else {
    print_reply(NULL, text);
  }
  return 0;
}

static int cmd_send(const struct options* o, const char* command, int wait) {
  static char reply[TEXT_SIZE];
  reply[0] = '\0';
  if (!Tavix_SendCommandEx(command, wait ? 1 : 0, reply, o->port, o->timeout, o->type)) return fail(o, "send");
  if (o->json) {
    printf("{\"ok\": true, \"reply\": ");
    print_json_string(reply);
    printf("}\n");
  } else if (wait) {
    print_reply(NULL, reply);
  }
  return 0;
}

/* The bytes of a hex text into out; their count, or -1 with the reason in
 * `why` (NULL when `text` is fine). */
static int parse_hex(const char* text, unsigned char* out, int capacity, char* why, size_t why_size) {
  const size_t n = strlen(text);
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = (unsigned char)text[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
      if (c > 0x20 && c < 0x7F) {
        snprintf(why, why_size, "'%c' at position %zu is not a hex digit", c, i + 1);
      } else {
        snprintf(why, why_size, "byte 0x%02X at position %zu is not a hex digit", c, i + 1);
      }
      return -1;
    }
  }
  if (n % 2 != 0) {
    snprintf(why, why_size, "%zu hex digits are an odd number; each byte takes two", n);
    return -1;
  }
  if (n / 2 > (size_t)capacity) {
    snprintf(why, why_size, "%zu bytes are more than %d", n / 2, capacity);
    return -1;
  }
  for (size_t i = 0; i < n / 2; ++i) {
    char pair[3] = {text[2 * i], text[2 * i + 1], '\0'};
    out[i] = (unsigned char)strtoul(pair, NULL, 16);
  }
  return (int)(n / 2);
}

enum number_result { NUMBER_OK, NOT_A_NUMBER, OUT_OF_RANGE };

/* A decimal, 0x hex or 0 octal integer from min to max. */
static enum number_result parse_number(const char* text, long long min, long long max, long long* value) {
  char* end = NULL;
  errno = 0;
  const long long v = strtoll(text, &end, 0);
  if (end == text || *end != '\0' || *text == '\0') return NOT_A_NUMBER;
  if (errno == ERANGE || v < min || v > max) return OUT_OF_RANGE;
  *value = v;
  return NUMBER_OK;
}

int parse_long_long(const char* text, long long min, long long max, long long* value) {
  return parse_number(text, min, max, value) == NUMBER_OK;
}

static int parse_int(const char* text, long min, long max, long* value) {
  long long v = 0;
  if (parse_number(text, min, max, &v) != NUMBER_OK) return 0;
  *value = (long)v;
  return 1;
}

static int cmd_ir_send(const struct options* o, char** args) {
  long long p[3];
  for (int i = 0; i < 3; ++i) {
    const enum number_result r = parse_number(args[i], 0, 0xFFFFFFFFLL, &p[i]);
    if (r == NOT_A_NUMBER) {
      fprintf(stderr, "qortool: ir-send: parameter %d is not a number: '%s'\n", i + 1, args[i]);
      return 2;
    }
    if (r == OUT_OF_RANGE) {
      fprintf(stderr, "qortool: ir-send: parameter %d is out of range: %s (expected 0 to 4294967295)\n",
              i + 1, args[i]);
      return 2;
    }
  }
  static unsigned char code[65536];
  char why[96];
  const int length = parse_hex(args[3], code, (int)sizeof code, why, sizeof why);
  if (length < 0) {
    fprintf(stderr, "qortool: ir-send: the code must be hex digits, two for each byte (e.g. 0a1b2c): %s\n",
            why);
    return 2;
  }
  if (!Tavix_SendIRCode((unsigned)p[0], (unsigned)p[1], (unsigned)p[2], length, code, o->port, o->type)) {
    return fail(o, "ir-send");
  }
  if (o->json) printf("{\"ok\": true, \"sent\": %d}\n", length);
  return 0;
}

static int cmd_ir_stop(const struct options* o) {
  if (!Tavix_StopIRCode(o->port, o->type)) return fail(o, "ir-stop");
  if (o->json) printf("{\"ok\": true}\n");
  return 0;
}

static int cmd_ir_learn(const struct options* o, const char* mode) {
  unsigned char* code = malloc((size_t)o->capacity + 1);
  if (code == NULL) return fail(o, "ir-learn");
  int size = o->capacity;
  const bool modeB = mode != NULL && strcmp(mode, "B") == 0;
  if (!Tavix_LearnIRCode(modeB, code, &size, o->port, o->type)) {
    free(code);
    return fail(o, "ir-learn");
  }
  const int shown = size < o->capacity ? size : o->capacity;
  if (o->json) printf("{\"ok\": true, \"length\": %d, \"code\": \"", size);
  for (int i = 0; i < shown; ++i) printf("%02x", code[i]);
  if (o->json) {
    printf("\"}\n");
  } else {
    printf("\n");
    if (shown < size) fprintf(stderr, "qortool: the code has %d bytes; %d shown (raise --capacity)\n", size, shown);
  }
  free(code);
  return 0;
}

int main(int argc, char** argv) {
  struct options o = {1, 0, 0, 0, 1000, 1024, 0};
  static const struct option longOptions[] = {
      {"port", required_argument, NULL, 'p'}, {"type", required_argument, NULL, 't'},
      {"timeout", required_argument, NULL, 'T'}, {"capacity", required_argument, NULL, 'c'},
      {"json", no_argument, NULL, 'j'},        {"quiet", no_argument, NULL, 'q'},
      {"help", no_argument, NULL, 'h'},
      {"version", no_argument, NULL, 'V'},     {NULL, 0, NULL, 0}};
  int c;
  long value;
  /* The messages are qortool's own: getopt's would start with the full path. */
  opterr = 0;
  while ((c = getopt_long(argc, argv, "+:p:t:qhV", longOptions, NULL)) != -1) {
    switch (c) {
      case 'p':
        if (!parse_int(optarg, 1, 255, &value)) {
          fprintf(stderr, "qortool: --port wants a number from 1 to 255, got '%s'\n", optarg);
          return 2;
        }
        o.port = (int)value;
        break;
      case 't':
        /* The library would take any other number as type 0. */
        if (!parse_int(optarg, 0, 7, &value)) {
          fprintf(stderr,
                  "qortool: --type wants a device type from 0 to 7 (0 Ostra, 1 Salvi, 2 Vesko, 3 or 5 Pirel, "
                  "4 Ostrel, 6 Pellam, 7 Ketrin), got '%s'\n",
                  optarg);
          return 2;
        }
        o.type = (int)value;
        break;
      case 'T':
        if (!parse_int(optarg, 0, 600000, &value)) {
          fprintf(stderr, "qortool: --timeout wants milliseconds, got '%s'\n", optarg);
          return 2;
        }
        o.timeout = (int)value;
        break;
      case 'c':
        if (!parse_int(optarg, 1, 1 << 20, &value)) {
          fprintf(stderr, "qortool: --capacity wants a byte count, got '%s'\n", optarg);
          return 2;
        }
        o.capacity = (int)value;
        break;
      case 'j': o.json = 1; break;
      case 'q': o.quiet = 1; break;
      case 'h': fputs(usage, stdout); return 0;
      case 'V': printf("qortool %s\n", QORTOOL_VERSION); return 0;
      case ':':
        fprintf(stderr, "qortool: option '%s' needs a value. Try 'qortool --help'.\n", argv[optind - 1]);
        return 2;
      default:
        if (optopt != 0) {
          fprintf(stderr, "qortool: unknown option '-%c'. Try 'qortool --help'.\n", optopt);
        } else {
          fprintf(stderr, "qortool: unknown option '%s'. Try 'qortool --help'.\n", argv[optind - 1]);
        }
        return 2;
    }
  }
  if (optind >= argc) {
    fputs("qortool: no command given. Try 'qortool --help'.\n", stderr);
    return 2;
  }
  const char* command = argv[optind];
  char** args = argv + optind + 1;
  const int nargs = argc - optind - 1;
  if (strcmp(command, "info") == 0 && nargs == 0) return cmd_info(&o);
  if (strcmp(command, "battery") == 0 && nargs == 0) return cmd_battery(&o);
  if (strcmp(command, "cf") == 0 && nargs <= 1) {
    if (nargs == 1 && !parse_int(args[0], 0, 10000, &value)) {
      fprintf(stderr, "qortool: cf wants a field index, got '%s'\n", args[0]);
      return 2;
    }
    return cmd_cf(&o, nargs == 1 ? (int)value : -1);
  }
  if (strcmp(command, "send") == 0 && nargs == 1) return cmd_send(&o, args[0], 1);
  if (strcmp(command, "send-only") == 0 && nargs == 1) return cmd_send(&o, args[0], 0);
  if (strcmp(command, "ir-send") == 0 && nargs == 4) return cmd_ir_send(&o, args);
  if (strcmp(command, "ir-stop") == 0 && nargs == 0) return cmd_ir_stop(&o);
  if (strcmp(command, "ir-learn") == 0 && nargs <= 1) {
    if (nargs == 1 && strcmp(args[0], "A") != 0 && strcmp(args[0], "B") != 0) {
      fprintf(stderr, "qortool: ir-learn wants the mode A or B, got '%s'\n", args[0]);
      return 2;
    }
    return cmd_ir_learn(&o, nargs == 1 ? args[0] : NULL);
  }
  const int status = run_transfer_command(&o, command, args, nargs);
  if (status >= 0) return status;
  fprintf(stderr, "qortool: unknown command or wrong arguments: %s. Try 'qortool --help'.\n", command);
  return 2;
}
