/* options.c - see options.h. */
#include "options.h"

#include <errno.h>
#include <getopt.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>

#include "device_model.h"

#define QORTOOL_VERSION "1.0.0"

/* -h and --help print this as it is. The defaults it names (port 1, type 0, 1000 ms, 1024 bytes)
   are those of the defaults struct in parse_options and must stay in step with it. */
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

/* Syntax is checked before range, and errno is cleared first so that ERANGE comes from this
   strtoll alone. Base 0 gives "0x1F" 31 and "010" 8, while "08" stops after the 0 and is
   NOT_A_NUMBER. A value past long long, such as twenty 9s, is OUT_OF_RANGE. strtoll skips leading
   blanks, so " 5" is 5, but anything after the digits is refused. */
enum number_result parse_number(const char* text, long long min, long long max, long long* value) {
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

/* v lies between min and max, which are both longs, so the cast keeps its value; *value is left
   alone on any refusal. */
int parse_int(const char* text, long min, long max, long* value) {
  long long v = 0;
  if (parse_number(text, min, max, &v) != NUMBER_OK) return 0;
  *value = (long)v;
  return 1;
}

int parse_options(int argc, char** argv, struct options* o, int* command) {
  /* The values are positional: port, type, json, quiet, timeout, capacity and answered, in the
     order struct options declares them, so a reordered struct needs this line changed too. */
  const struct options defaults = {DEFAULT_PORT, DEFAULT_TYPE, 0, 0, 1000, 1024, 0};
  *o = defaults;
  /* --timeout, --capacity and --json have no short letter in the option string, so their codes
     'T', 'c' and 'j' arrive only from the long names. */
  static const struct option longOptions[] = {{"port", required_argument, NULL, 'p'},
                                              {"type", required_argument, NULL, 't'},
                                              {"timeout", required_argument, NULL, 'T'},
                                              {"capacity", required_argument, NULL, 'c'},
                                              {"json", no_argument, NULL, 'j'},
                                              {"quiet", no_argument, NULL, 'q'},
                                              {"help", no_argument, NULL, 'h'},
                                              {"version", no_argument, NULL, 'V'},
                                              {NULL, 0, NULL, 0}};
  int c;
  long value;
  /* The messages are qortool's own: getopt's would start with the full path. */
  opterr = 0;
  /* The leading + stops parsing at the first non-option, so words after the command, such as a
     negative number, are left to the command. The : makes a missing value come back as ':' instead
     of '?'. For example, "qortool -p 2 send X" stops at "send" with optind 3. */
  while ((c = getopt_long(argc, argv, "+:p:t:qhV", longOptions, NULL)) != -1) {
    switch (c) {
      case 'p':
        if (!parse_int(optarg, 1, 255, &value)) {
          fprintf(stderr, "qortool: --port wants a number from 1 to 255, got '%s'\n", optarg);
          return 2;
        }
        o->port = (int)value;
        break;
      case 't':
        /* The library would take any other number as its first model. */
        if (!parse_int(optarg, INT_MIN, INT_MAX, &value) || !device_model_known((int)value)) {
          char choices[160];
          device_model_choices(choices, sizeof choices);
          fprintf(stderr, "qortool: --type wants a device type %s, got '%s'\n", choices, optarg);
          return 2;
        }
        o->type = (int)value;
        break;
      case 'T':
        /* 0 is accepted; 600000 ms is ten minutes. */
        if (!parse_int(optarg, 0, 600000, &value)) {
          fprintf(stderr, "qortool: --timeout wants milliseconds, got '%s'\n", optarg);
          return 2;
        }
        o->timeout = (int)value;
        break;
      case 'c':
        /* The capacity can be from 1 to 1048576 bytes. */
        if (!parse_int(optarg, 1, 1 << 20, &value)) {
          fprintf(stderr, "qortool: --capacity wants a byte count, got '%s'\n", optarg);
          return 2;
        }
        o->capacity = (int)value;
        break;
      case 'j':
        o->json = 1;
        break;
      case 'q':
        o->quiet = 1;
        break;
      case 'h':
        fputs(usage, stdout);
        /* --help and --version end parsing at once, so options after them are not checked and no
           command is needed. */
        return 0;
      case 'V':
        printf("qortool %s\n", QORTOOL_VERSION);
        return 0;
      case ':':
        /* After a missing value the option was the last word getopt_long took, so argv[optind - 1]
           names it as typed, for example "--port". */
        fprintf(stderr, "qortool: option '%s' needs a value. Try 'qortool --help'.\n", argv[optind - 1]);
        return 2;
      default:
        /* getopt_long sets optopt to the letter of an unknown short option and to 0 for an unknown
           long one, whose whole word is then shown. */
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
  *command = optind;
  return -1;
}
