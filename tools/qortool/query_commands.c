/* query_commands.c - see query_commands.h. */
#include "query_commands.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "connection_hint.h"
#include "library_error.h"
#include "output.h"
#include "qorcom.h"

/* Replies are copied into buffers of this size, so the library is assumed to write no more than
   this. */
#define TEXT_SIZE 4200 /* a whole reply of the remote and its terminator */

/* The library's error code is sticky and starts at "No error occurred": in a
 * fresh process that text means the remote gave no valid answer. */
static int no_error_recorded(const struct options* o) {
  char text[128];
  Tavix_GetLastError(text, o->type);
  /* This relies on the library's exact text. Any other text, even an unrecognised one, counts as
     an error recorded. */
  return strcmp(text, "No error occurred") == 0;
}

/* Reports the failure of `verb` in its step `operation` (NULL: the verb
 * itself) with the library's last error. */
static int fail(const struct options* o, const char* verb, const char* operation) {
  char text[128];
  Tavix_GetLastError(text, o->type);
  /* When no error is recorded, qortool's own text replaces the library's. snprintf truncates it to
     the 128-byte buffer. */
  const int code = library_error_code(text);
  if (code == ERROR_NONE) {
    if (o->answered > 0) {
      snprintf(text, sizeof text, "no valid answer from the remote (it answered %d earlier %s)", o->answered,
               o->answered == 1 ? "query" : "queries");
    } else {
      snprintf(text, sizeof text, "no valid answer from the remote (is it on port %d, type %d?)", o->port,
               o->type);
    }
  }
  /* The returned string is owned here and freed after reporting; free also accepts a NULL hint. */
  char* hint = connection_hint(o, text);
  const struct failure f = {.verb = verb,
                            .operation = operation,
                            .error_code = code,
                            .error = text,
                            .hints = {hint},
                            .seconds = -1};
  /* report_failure's status is not used; a failed query always exits with 1. */
  report_failure(o, &f);
  free(hint);
  return 1;
}

static int cmd_info(struct options* o) {
  /* The four replies of about 4 KB each are static, so they do not sit on the stack. An index of
     -1 is what cmd_cf passes when no field is given. */
  static char product[TEXT_SIZE], boot[TEXT_SIZE], app[TEXT_SIZE], cf[TEXT_SIZE];
  if (!Tavix_GetProductInformation(-1, product, o->port, o->type))
    return fail(o, "info", "product information");
  /* Each answered query is counted, so that a later failure can say that the remote did answer
     earlier. */
  ++o->answered;
  if (!Tavix_GetBootInformation(-1, boot, o->port, o->type)) return fail(o, "info", "boot information");
  ++o->answered;
  if (!Tavix_GetApplicationInformation(-1, app, o->port, o->type))
    return fail(o, "info", "application information");
  ++o->answered;
  if (!Tavix_GetCFinformation(-1, cf, o->port, o->type)) return fail(o, "info", "configuration information");
  ++o->answered;
  const int battery = Tavix_GetBatteryLevel(o->port, o->type);
  /* A level of 0 fails only when an error is recorded. The battery read is not counted in
     `answered`. */
  if (battery < 0 || (battery == 0 && !no_error_recorded(o))) return fail(o, "info", "battery level");
  if (o->json) {
    json_begin_ok("info");
    json_string("product", product);
    json_string("boot", boot);
    json_string("application", app);
    json_string("configuration", cf);
    json_number("battery", battery);
    json_end();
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
  if (level < 0 || (level == 0 && !no_error_recorded(o))) return fail(o, "battery", "battery level");
  if (o->json) {
    json_begin_ok("battery");
    json_number("battery", level);
    json_end();
  } else {
    printf("%d\n", level);
  }
  return 0;
}

static int cmd_cf(const struct options* o, int index) {
  static char text[TEXT_SIZE];
  if (!Tavix_GetCFinformation(index, text, o->port, o->type))
    return fail(o, "cf", "configuration information");
  if (o->json) {
    json_begin_ok("cf");
    json_string("configuration", text);
    json_end();
  } else {
    print_reply(NULL, text);
  }
  return 0;
}

static int cmd_send(const struct options* o, const char* command, int wait) {
  static char reply[TEXT_SIZE];
  /* The reply starts empty, so JSON carries "" when the call writes nothing into it. */
  reply[0] = '\0';
  const char* verb = wait ? "send" : "send-only";
  /* With wait 0 no reply is asked for; o->timeout bounds the wait for one. */
  if (!Tavix_SendCommandEx(command, wait ? 1 : 0, reply, o->port, o->timeout, o->type))
    return fail(o, verb, "send");
  if (o->json) {
    json_begin_ok(verb);
    json_string("reply", reply);
    json_end();
  } else if (wait) {
    print_reply(NULL, reply);
  }
  return 0;
}

/* The bytes of a hex text into out; their count, or -1 with the reason in
 * `why` (NULL when `text` is fine). */
static int parse_hex(const char* text, unsigned char* out, int capacity, char* why, size_t why_size) {
  const size_t n = strlen(text);
  /* All characters are checked before the length. For "0g1", the first fault reported is "'g' at
     position 2", not the odd count. */
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = (unsigned char)text[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
      /* Printable characters other than space are quoted as they are; a space, a control byte or a
         byte above 0x7E is shown in hex. */
      if (c > 0x20 && c < 0x7F) {
        snprintf(why, why_size, "'%c' at position %zu is not a hex digit", c, i + 1);
      } else {
        snprintf(why, why_size, "byte 0x%02X at position %zu is not a hex digit", c, i + 1);
      }
      return -1;
    }
  }
  /* "0a1" has 3 digits and is refused here. */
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
    /* Each pair is one byte: "1b" gives 0x1B, 27. Both characters are already known to be hex
       digits. */
    out[i] = (unsigned char)strtoul(pair, NULL, 16);
  }
  return (int)(n / 2);
}

static int cmd_ir_send(const struct options* o, char** args) {
  long long p[3];
  for (int i = 0; i < 3; ++i) {
    /* Each parameter is bounded to 0..4294967295, the range of a 32-bit unsigned value. A wrong
       parameter is a usage error, status 2. */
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
  /* This buffer caps an infrared code at 65536 bytes, that is 131072 hex digits. */
  static unsigned char code[65536];
  char why[96];
  const int length = parse_hex(args[3], code, (int)sizeof code, why, sizeof why);
  if (length < 0) {
    fprintf(stderr, "qortool: ir-send: the code must be hex digits, two for each byte (e.g. 0a1b2c): %s\n",
            why);
    return 2;
  }
  if (!Tavix_SendIRCode((unsigned)p[0], (unsigned)p[1], (unsigned)p[2], length, code, o->port, o->type)) {
    /* A NULL operation reports the failure as that of the whole command. */
    return fail(o, "ir-send", NULL);
  }
  if (o->json) {
    json_begin_ok("ir-send");
    json_number("sent", length);
    json_end();
  }
  return 0;
}

static int cmd_ir_stop(const struct options* o) {
  if (!Tavix_StopIRCode(o->port, o->type)) return fail(o, "ir-stop", NULL);
  if (o->json) {
    json_begin_ok("ir-stop");
    json_end();
  }
  return 0;
}

static int cmd_ir_learn(const struct options* o, const char* mode) {
  /* The code, then its bytes in hex. */
  unsigned char* code = malloc((size_t)o->capacity + 1);
  /* Two hex characters per byte, plus the terminator. */
  char* hex = malloc(2 * (size_t)o->capacity + 1);
  if (code == NULL || hex == NULL) {
    free(code);
    free(hex);
    return fail(o, "ir-learn", NULL);
  }
  /* `size` goes in as the buffer's capacity and comes back as the code's length. That length can
     exceed the capacity, hence `shown`. */
  int size = o->capacity;
  /* Anything other than "B", including no argument, selects mode A. */
  const bool modeB = mode != NULL && strcmp(mode, "B") == 0;
  if (!Tavix_LearnIRCode(modeB, code, &size, o->port, o->type)) {
    free(code);
    free(hex);
    return fail(o, "ir-learn", NULL);
  }
  const int shown = size < o->capacity ? size : o->capacity;
  hex[0] = '\0';
  /* Each snprintf writes two digits and a NUL; the next byte overwrites that NUL, and the last one
     ends the string. */
  for (int i = 0; i < shown; ++i) snprintf(hex + 2 * i, 3, "%02x", code[i]);
  if (o->json) {
    json_begin_ok("ir-learn");
    /* The JSON length is the full size the library reported, even when the code shown is cut at
       --capacity. */
    json_number("length", size);
    json_string("code", hex);
    json_end();
  } else {
    printf("%s\n", hex);
    if (shown < size)
      fprintf(stderr, "qortool: the code has %d bytes; %d shown (raise --capacity)\n", size, shown);
  }
  free(code);
  free(hex);
  return 0;
}

int run_query_command(struct options* o, const char* command, char** args, int nargs) {
  long value;
  if (strcmp(command, "info") == 0 && nargs == 0) return cmd_info(o);
  if (strcmp(command, "battery") == 0 && nargs == 0) return cmd_battery(o);
  if (strcmp(command, "cf") == 0 && nargs <= 1) {
    /* The field index must lie from 0 to 10000. Without one, -1 is passed. */
    if (nargs == 1 && !parse_int(args[0], 0, 10000, &value)) {
      fprintf(stderr, "qortool: cf wants a field index, got '%s'\n", args[0]);
      return 2;
    }
    return cmd_cf(o, nargs == 1 ? (int)value : -1);
  }
  if (strcmp(command, "send") == 0 && nargs == 1) return cmd_send(o, args[0], 1);
  if (strcmp(command, "send-only") == 0 && nargs == 1) return cmd_send(o, args[0], 0);
  if (strcmp(command, "ir-send") == 0 && nargs == 4) return cmd_ir_send(o, args);
  if (strcmp(command, "ir-stop") == 0 && nargs == 0) return cmd_ir_stop(o);
  if (strcmp(command, "ir-learn") == 0 && nargs <= 1) {
    if (nargs == 1 && strcmp(args[0], "A") != 0 && strcmp(args[0], "B") != 0) {
      fprintf(stderr, "qortool: ir-learn wants the mode A or B, got '%s'\n", args[0]);
      return 2;
    }
    return cmd_ir_learn(o, nargs == 1 ? args[0] : NULL);
  }
  /* -1 tells main to try the transfer commands next. */
  return -1;
}
