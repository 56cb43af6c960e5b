/* transfer_commands.c - see transfer_commands.h. */
#include "transfer_commands.h"

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "advice.h"
#include "device_model.h"
#include "files.h"
#include "library_error.h"
#include "output.h"
#include "remote_flash.h"
#include "transfer_call.h"
#include "verify_command.h"

/* Sizes the static reply buffer that cmd_text hands to boot-info and wait-start. */
#define TEXT_SIZE 4200               /* a whole reply of the remote and its terminator */
/* Used by wait-start when no argument is given; an argument must lie from 1 to 3600000 ms. */
#define DEFAULT_WAIT_START_MS 25000u /* as long as the updater waits for the report */

/* In JSON mode it writes one object from json_begin_ok, with "bytes" only when bytes is at least
   0, so callers pass -1 where no count applies (reboot, catch-boot without a file). Otherwise it
   prints one stdout line, such as "a.cf written (512 bytes) (2.3 s)". */
static void say_done(const struct options* o, const char* verb, const char* what, long long bytes,
                     double seconds) {
  if (o->json) {
    json_begin_ok(verb);
    if (bytes >= 0) json_number("bytes", bytes);
    json_seconds(seconds);
    json_end();
  } else {
    printf("%s (%.1f s)\n", what, seconds);
  }
}

/* Asks the application what it says of its flash and refuses a firmware
 * file from `first` to `last` that cannot lie in it, while the remote still
 * runs its application: its boot loader would find out only after the
 * hand-over. 1 to go on, else the exit status after the report (1). */
static int firmware_fits_flash(struct options* o, const struct verb* v, const char* path, uint32_t first,
                               uint32_t last, int* status) {
  /* Keeps v's name for the messages but marks the question as writing nothing, since the flash is
     only asked about here. */
  const struct verb asking = {v->name, WRITES_NOTHING, 0, 1};
  struct remote_flash flash;
  struct call c = {.o = o, .path = path, .flash = &flash};
  struct transfer t;
  /* No file and no scratch, so a stop while asking has no file to name in a repair and nothing to
     remove. */
  if (!run_call(o, &asking, call_ask_flash, &c, NULL, NULL, &t)) {
    *status = report_call_failure(o, v, path, 0, t.seconds);
    return 0;
  }
  char why[1400];
  /* On refusal remote_flash_holds writes its reason into why, which becomes the reported error
     text. */
  if (!remote_flash_holds(&flash, path, first, last, why, sizeof why)) {
    char hint[200];
    snprintf(
        hint, sizeof hint,
        "nothing was sent to its boot loader, and the remote runs its application; is the file built for "
        "this remote, and --type %d its model?",
        o->type);
    /* ERROR_NONE because the library reported nothing: the refusal is this tool's own, made before
       any hand-over. */
    const struct failure f = {
        .verb = v->name, .error_code = ERROR_NONE, .error = why, .hints = {hint}, .seconds = t.seconds};
    *status = report_failure(o, &f);
    return 0;
  }
  /* A non-NULL text from remote_flash_unknown is printed only in plain, non-quiet mode, so that
     JSON output stays one object on stdout. */
  const char* unknown = remote_flash_unknown(&flash);
  if (unknown != NULL && !o->quiet && !o->json) {
    fprintf(stderr,
            "qortool: %s: %s: the file's range is held against its boot loader's program area before "
            "anything is cleared\n",
            v->name, unknown);
  }
  return 1;
}

/* Checks the file. For firmware it also loads the image and refuses one the loader rejects, before
   the remote is contacted. Verbs that do not start from the boot loader then ask the application
   whether the range fits. The reported byte count is the file's size, or the image's size for
   firmware. */
static int cmd_write_file(struct options* o, const struct verb* v, int (*fn)(void*), const char* path) {
  long long bytes = 0;
  /* check_input_file reports its own refusal and, on success, stores the file's size in bytes. */
  if (!check_input_file(v->name, path, 0, &bytes)) return 1;
  if (v->content == WRITES_FIRMWARE) {
    struct firmware_image* image = load_firmware(v->name, path);
    if (image == NULL) return 1;
    bytes = firmware_image_size(image);
    const uint32_t first = firmware_image_first(image), last = firmware_image_last(image);
    /* Only first and last are kept; the image is freed before the long call. */
    firmware_image_free(image);
    int status = 0;
    /* Repairs start with the boot loader running, so there is no application to ask; for the
       others status carries 1 out after the report. */
    if (!v->from_boot_loader && !firmware_fits_flash(o, v, path, first, last, &status)) return status;
  }
  struct call c = {.o = o, .path = path};
  struct transfer t;
  /* path goes in as file so that a stop can name the command that writes it again. */
  if (!run_call(o, v, fn, &c, path, NULL, &t)) return report_call_failure(o, v, path, 0, t.seconds);
  char what[1200];
  snprintf(what, sizeof what, "%s written (%lld bytes)", path, bytes);
  say_done(o, v->name, what, bytes, t.seconds);
  return 0;
}

/* The library fills a scratch file that replaces `path` only when it is whole. */
static int cmd_read_into(struct options* o, const struct verb* v, int (*fn)(void*), const char* path,
                         unsigned address, unsigned length) {
  /* The output path is checked before the scratch file is made and before the remote is contacted. */
  if (!check_output_file(v->name, path)) return 1;
  char scratch[4200];
  /* The scratch file lies beside path, so the rename below stays within one folder. */
  if (!make_scratch_file(path, scratch, sizeof scratch)) {
    fprintf(stderr, "qortool: %s: cannot create a file beside %s: %s\n", v->name, path, strerror(errno));
    return 1;
  }
  struct call c = {.o = o, .path = scratch, .address = address, .length = length};
  struct transfer t;
  /* No file is passed since reading writes nothing into the remote; scratch is passed so that a
     stop removes it. */
  if (!run_call(o, v, fn, &c, NULL, scratch, &t)) {
    /* A failed read may leave part of the data in the scratch file; removing it leaves path as it
       was. */
    unlink(scratch);
    return report_call_failure(o, v, path, address, t.seconds);
  }
  /* If the rename fails, the data stays in the scratch file, whose name the message gives, and the
     command exits 1. */
  if (rename(scratch, path) != 0) {
    fprintf(stderr, "qortool: %s: cannot put the data in place as %s: %s (it is in %s)\n", v->name, path,
            strerror(errno), scratch);
    return 1;
  }
  const long long bytes = file_size(path);
  char what[4300];
  snprintf(what, sizeof what, "%s read (%lld bytes)", path, bytes);
  say_done(o, v->name, what, bytes, t.seconds);
  return 0;
}

/* Returns 0 when the remote's type is on the USB HID link; otherwise it explains on stderr and
   returns 1, which callers turn into exit status 2. */
static int refuse_without_hid(const struct options* o, const char* verb, const char* what) {
  if (device_model_link(o->type) == DEVICE_LINK_USB_HID) return 0;
  fprintf(stderr,
          "qortool: %s: %s works only with USB HID remotes (--type 3 or 5): the library reads and writes the "
          "flash at an address through its HID family alone, whatever the type\n",
          verb, what);
  return 1;
}

static int parse_address(const char* verb, const char* text, unsigned* address) {
  long long value = 0;
  /* Accepts only values from 0 to 0xFFFFFFFF, so the cast below keeps the whole value. */
  if (!parse_long_long(text, 0, 0xFFFFFFFFLL, &value)) {
    fprintf(stderr, "qortool: %s wants a flash address from 0 to 0xFFFFFFFF, got '%s'\n", verb, text);
    return 0;
  }
  *address = (unsigned)value;
  return 1;
}

/* Whether `length` bytes from `address` (of `file`, NULL for a read) run
 * past the end of the address space; said on stderr. */
static int runs_past_the_end(const char* verb, const char* file, unsigned address, long long length) {
  /* Summed in 64 bits so the end cannot wrap. 0xFFFFFF00 plus 0x100 gives exactly 0x100000000 and
     passes, since its last byte is 0xFFFFFFFF. Plus 0x101 runs one byte past and is refused. */
  const unsigned long long end = (unsigned long long)address + (unsigned long long)length;
  if (end <= 0x100000000ULL) return 0;
  if (file != NULL) {
    fprintf(stderr,
            "qortool: %s: %s (%lld bytes) at 0x%08X would run past the end of the address space, 0xFFFFFFFF; "
            "the remote was not contacted\n",
            verb, file, length, address);
  } else {
    fprintf(
        stderr,
        "qortool: %s: %lld bytes from 0x%08X run past the end of the address space, 0xFFFFFFFF; the remote "
        "was not contacted\n",
        verb, length, address);
  }
  return 1;
}

/* Prints a text the remote or its boot loader sent, lines ended LF. */
static void say_text(const struct options* o, const char* verb, const char* name, const char* text,
                     double seconds) {
  if (o->json) {
    json_begin_ok(verb);
    json_string(name, text);
    json_seconds(seconds);
    json_end();
    return;
  }
  print_reply(NULL, text);
  /* An empty reply still ends the output with one newline. */
  if (*text == '\0') putchar('\n');
}

static int cmd_text(struct options* o, const struct verb* v, int (*fn)(void*), const char* name,
                    unsigned timeout_ms) {
  /* Static, so the TEXT_SIZE buffer stays off the stack; it is cleared on each call so that a
     reply the library does not fill reads as empty. */
  static char text[TEXT_SIZE];
  text[0] = '\0';
  /* timeout_ms matters only to wait-start; boot-info passes 0. */
  struct call c = {.o = o, .text = text, .timeout_ms = timeout_ms};
  struct transfer t;
  if (!run_call(o, v, fn, &c, NULL, NULL, &t)) return report_call_failure(o, v, NULL, 0, t.seconds);
  say_text(o, v->name, name, text, t.seconds);
  return 0;
}

/* Matches the command name and its argument count; a known name with the wrong count falls through
   to -1 like an unknown one. Unparsable addresses, lengths and times give exit status 2, refused
   files and failed calls give 1, and success gives 0. */
int run_transfer_command(struct options* o, const char* command, char** args, int nargs) {
  static const struct verb download_cf = {"download-cf", WRITES_CONFIGURATION, 0, 0};
  static const struct verb repair_cf = {"repair-cf", WRITES_CONFIGURATION, 1, 0};
  static const struct verb download_fw = {"download-fw", WRITES_FIRMWARE, 0, 0};
  static const struct verb repair_fw = {"repair-fw", WRITES_FIRMWARE, 1, 0};
  static const struct verb upload_cf = {"upload-cf", WRITES_NOTHING, 0, 0};
  static const struct verb write_range = {"write", WRITES_RANGE, 0, 0};
  static const struct verb read_range = {"read", WRITES_NOTHING, 0, 0};
  static const struct verb catch_boot = {"catch-boot", WRITES_NOTHING, 1, 0};
  /* Same name as catch_boot, but with a file the verb says it writes the program start, which the
     failure advice goes by. */
  static const struct verb catch_boot_file = {"catch-boot", WRITES_PROGRAM_START, 1, 0};
  static const struct verb boot_info = {"boot-info", WRITES_NOTHING, 1, 0};
  static const struct verb reboot = {"reboot", WRITES_NOTHING, 1, 0};
  static const struct verb wait_start = {"wait-start", WRITES_NOTHING, 0, 0};

  if (strcmp(command, "download-cf") == 0 && nargs == 1)
    return cmd_write_file(o, &download_cf, call_download_cf, args[0]);
  if (strcmp(command, "repair-cf") == 0 && nargs == 1)
    return cmd_write_file(o, &repair_cf, call_repair_cf, args[0]);
  if (strcmp(command, "download-fw") == 0 && nargs == 1)
    return cmd_write_file(o, &download_fw, call_download_fw, args[0]);
  if (strcmp(command, "repair-fw") == 0 && nargs == 1)
    return cmd_write_file(o, &repair_fw, call_repair_fw, args[0]);
  if (strcmp(command, "upload-cf") == 0 && nargs == 1)
    return cmd_read_into(o, &upload_cf, call_upload_cf, args[0], 0, 0);
  if (strcmp(command, "verify") == 0 && nargs == 1) return cmd_verify(o, args[0]);
  if (strcmp(command, "write") == 0 && nargs == 2) {
    unsigned address = 0;
    long long size = 0;
    /* Address and link are checked before the file, so these usage errors give 2 even when the
       file is also bad. */
    if (!parse_address("write", args[0], &address)) return 2;
    if (refuse_without_hid(o, "write", "writing at an address")) return 2;
    if (!check_input_file("write", args[1], 0, &size)) return 1;
    if (runs_past_the_end("write", args[1], address, size)) return 1;
    /* Printed only in plain, non-quiet mode, before the call, since the user must act while it
       runs. */
    if (!o->quiet && !o->json) {
      fprintf(stderr,
              "qortool: write: the library sends no hand-over: once the remote has answered, press its reset "
              "button so that its boot loader takes the data\n");
    }
    struct call c = {.o = o, .path = args[1], .address = address};
    struct transfer t;
    if (!run_call(o, &write_range, call_write_range, &c, args[1], NULL, &t)) {
      return report_call_failure(o, &write_range, args[1], address, t.seconds);
    }
    char what[1200];
    snprintf(what, sizeof what, "%s written at 0x%X (%lld bytes)", args[1], address, file_size(args[1]));
    say_done(o, "write", what, file_size(args[1]), t.seconds);
    return 0;
  }
  if (strcmp(command, "read") == 0 && nargs == 3) {
    unsigned address = 0;
    long long length = 0;
    if (!parse_address("read", args[0], &address)) return 2;
    /* The length must lie from 1 to MAX_READ_BACK bytes. */
    if (!parse_long_long(args[1], 1, MAX_READ_BACK, &length)) {
      fprintf(stderr, "qortool: read wants a length from 1 to %u bytes, got '%s'\n", MAX_READ_BACK, args[1]);
      return 2;
    }
    if (refuse_without_hid(o, "read", "reading at an address")) return 2;
    if (runs_past_the_end("read", NULL, address, length)) return 2;
    return cmd_read_into(o, &read_range, call_read_range, args[2], address, (unsigned)length);
  }
  if (strcmp(command, "catch-boot") == 0 && nargs <= 1) {
    const struct verb* v = nargs == 1 ? &catch_boot_file : &catch_boot;
    /* NULL: the size is not wanted here, only the check. */
    if (nargs == 1 && !check_input_file("catch-boot", args[0], 0, NULL)) return 1;
    struct call c = {.o = o, .path = nargs == 1 ? args[0] : NULL};
    struct transfer t;
    /* c.path as file lets a stop name the repair of the program start when a file was given. */
    if (!run_call(o, v, call_catch_boot, &c, c.path, NULL, &t))
      return report_call_failure(o, v, c.path, 0, t.seconds);
    char what[1200];
    if (nargs == 1) {
      snprintf(what, sizeof what, "%s written at the program start (%lld bytes)", args[0],
               file_size(args[0]));
    } else {
      snprintf(what, sizeof what, "the boot loader answers on port %d", o->port);
    }
    /* Without a file, -1 keeps "bytes" out of the JSON. */
    say_done(o, "catch-boot", what, nargs == 1 ? file_size(args[0]) : -1, t.seconds);
    return 0;
  }
  if (strcmp(command, "boot-info") == 0 && nargs == 0)
    return cmd_text(o, &boot_info, call_boot_info, "boot", 0);
  if (strcmp(command, "reboot") == 0 && nargs == 0) {
    struct call c = {.o = o};
    struct transfer t;
    if (!run_call(o, &reboot, call_reboot, &c, NULL, NULL, &t))
      return report_call_failure(o, &reboot, NULL, 0, t.seconds);
    /* Remotes on the USB pipe link are restarted by their boot loader; for the others the message
       says there was nothing to do. */
    say_done(o, "reboot",
             device_model_link(o->type) == DEVICE_LINK_USB_PIPE
                 ? "the boot loader restarts the application"
                 : "nothing to do: these remotes restart from their boot loader by themselves",
             -1, t.seconds);
    return 0;
  }
  if (strcmp(command, "wait-start") == 0 && nargs <= 1) {
    long long ms = DEFAULT_WAIT_START_MS;
    if (nargs == 1 && !parse_long_long(args[0], 1, 3600000, &ms)) {
      fprintf(stderr, "qortool: wait-start wants milliseconds from 1 to 3600000, got '%s'\n", args[0]);
      return 2;
    }
    return cmd_text(o, &wait_start, call_wait_start, "message", (unsigned)ms);
  }
  return -1;
}
