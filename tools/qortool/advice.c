/* advice.c - see advice.h. */
#include "advice.h"

#include <stdio.h>
#include <string.h>

#include "library_error.h"

/* A path as a shell word: quoted unless it is plain. */
static void shell_word(const char* path, char* out, size_t size) {
  int plain = *path != '\0';
  for (const char* p = path; *p; ++p) {
    if (!(strchr("/._-+,:=@%", *p) != NULL || (*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'z') ||
          (*p >= 'A' && *p <= 'Z'))) {
      plain = 0;
    }
  }
  if (plain) {
    snprintf(out, size, "%s", path);
    return;
  }
  size_t n = 0;
  if (n + 1 < size) out[n++] = '\'';
  for (const char* p = path; *p && n + 5 < size; ++p) {
    if (*p == '\'') {
      memcpy(out + n, "'\\''", 4);
      n += 4;
    } else {
      out[n++] = *p;
    }
  }
  if (n + 1 < size) out[n++] = '\'';
  out[n] = '\0';
}

/* "qortool [--type T] [--port P] VERB ARGS" for advice. */
static void command_line(const struct options* o, const char* verb_and_args, char* out, size_t size) {
  char type[16] = "", port[16] = "";
  if (o->type != DEFAULT_TYPE) snprintf(type, sizeof type, " --type %d", o->type);
  if (o->port != DEFAULT_PORT) snprintf(port, sizeof port, " --port %d", o->port);
  snprintf(out, size, "qortool%s%s %s", type, port, verb_and_args);
}

void repair_command(const struct options* o, const struct verb* v, const char* file, unsigned address,
                    char* out, size_t size) {
  char word[1100], args[1200];
  shell_word(file != NULL ? file : "FILE", word, sizeof word);
  switch (v->content) {
    case WRITES_FIRMWARE:
      snprintf(args, sizeof args, "repair-fw %s", word);
      break;
    case WRITES_CONFIGURATION:
      snprintf(args, sizeof args, "repair-cf %s", word);
      break;
    case WRITES_RANGE:
      snprintf(args, sizeof args, "write 0x%X %s", address, word);
      break;
    default:
      *out = '\0';
      return;
  }
  command_line(o, args, out, size);
}

static const char* content_name(enum content content) {
  switch (content) {
    case WRITES_FIRMWARE:
      return "firmware";
    case WRITES_CONFIGURATION:
      return "configuration";
    default:
      return "range";
  }
}

void transfer_hint(const struct options* o, const struct verb* v, const char* file, unsigned address,
                   int code, char* hint, size_t size) {
  char repair[1400], reboot[64];
  repair_command(o, v, file, address, repair, sizeof repair);
  command_line(o, "reboot", reboot, sizeof reboot);
  const int writes = v->content != WRITES_NOTHING;
  *hint = '\0';
  switch (code) {
    case ERROR_NONE:
      snprintf(hint, size, "the library reported the failure without an error code%s",
               strcmp(v->name, "upload-cf") == 0 ? " (the remote reports an empty configuration area)" : "");
      break;
    case ERROR_FILE_OPEN_FAILED:
      snprintf(hint, size, "%s",
               writes ? "the file cannot be opened: check that it exists and that you may read it"
                      : "the file cannot be created: check its folder and your permissions there");
      break;
    case ERROR_COMMAND_NOT_SENT:
      if (!v->from_boot_loader && writes) {
        snprintf(hint, size,
                 "if the remote waits in its boot loader (after a failed or interrupted update), write it "
                 "through the boot loader: %s",
                 repair);
      }
      break;
    case ERROR_NO_ACK:
      if (strcmp(v->name, "verify") == 0) {
        snprintf(hint, size,
                 "the remote's application did not acknowledge the hand-over to its boot loader, nor did a "
                 "boot loader answer: is the remote on, and are --port %d and --type %d right?",
                 o->port, o->type);
      } else {
        snprintf(hint, size, "the remote did not acknowledge the hand-over to its boot loader; try again");
      }
      break;
    case ERROR_GCFI_UNREADABLE:
    case ERROR_GCFI_FIELD_EMPTY:
      snprintf(hint, size,
               "the remote's configuration area information is incomplete: is --type %d its model?", o->type);
      break;
    case ERROR_FILE_TOO_BIG:
      snprintf(hint, size, "the file is larger than the remote's configuration area");
      break;
    case ERROR_ERASE_FAILED:
      snprintf(hint, size, "the remote did not acknowledge erasing its configuration; try again");
      break;
    case ERROR_BOOT_LOADER_NOT_REACHED:
      if (v->from_boot_loader) {
        snprintf(hint, size,
                 "the boot loader did not answer: the remote must be in its boot loader (press its reset "
                 "button; it stays there after a failed update); are --port %d and --type %d right?",
                 o->port, o->type);
      } else if (writes) {
        snprintf(hint, size,
                 "the boot loader did not answer after the hand-over; if the remote does not answer `qortool "
                 "info` now, write it through the boot loader: %s",
                 repair);
      } else {
        snprintf(hint, size, "the boot loader did not answer after the hand-over; try again");
      }
      break;
    case ERROR_LOAD_CONFIGURATION_FAILED:
    case ERROR_PROGRAM_FAILED:
    case ERROR_MAKE_VALID_FAILED:
    case ERROR_CLEAR_FAILED:
    case ERROR_CHECKSUM_DIFFERS:
    case ERROR_LOAD_FIRMWARE_FAILED:
      if (writes) {
        snprintf(hint, size, "the remote waits in its boot loader with its %s %s; write it again: %s",
                 content_name(v->content),
                 code == ERROR_MAKE_VALID_FAILED ? "written but not marked valid" : "partly written", repair);
      }
      break;
    case ERROR_READ_MEMORY_FAILED:
    case ERROR_SAVE_FILE_FAILED:
      snprintf(hint, size,
               "%s; the remote restarts by itself when its boot loader's wait ends (types 6 and 7: %s)",
               code == ERROR_READ_MEMORY_FAILED ? "reading the flash back failed"
                                                : "the data read back could not be written to the file",
               reboot);
      break;
    case ERROR_BOOT_INFO_UNREADABLE:
      snprintf(hint, size, "the boot loader answered but its identification did not come; try again");
      break;
    case ERROR_NO_VALID_DATA:
      if (strcmp(v->name, "wait-start") == 0) {
        snprintf(hint, size,
                 "no start-up report came: the remote may still wait in its boot loader (types 6 and 7: %s), "
                 "or its firmware is not valid (repair-fw)",
                 reboot);
      } else if (writes) {
        snprintf(
            hint, size,
            "the %s was written, but the remote did not report its start-up; check it with `qortool info`",
            content_name(v->content));
      }
      break;
    default:
      break;
  }
}

void interrupted_state(const struct options* o, const struct verb* v, const struct transfer* t, char* state,
                       size_t size) {
  char reboot[64];
  command_line(o, "reboot", reboot, sizeof reboot);
  const char* what = content_name(v->content);
  if (v->content == WRITES_NOTHING) {
    if (strcmp(v->name, "wait-start") == 0 || strcmp(v->name, "reboot") == 0) {
      snprintf(state, size, "nothing was written");
    } else {
      snprintf(state, size,
               "nothing was written; the remote may wait in its boot loader until it restarts by itself "
               "(types 6 and 7: %s)",
               reboot);
    }
  } else if (!(t->seen & (JOB_CLEAR | JOB_PROGRAM))) {
    snprintf(state, size, "nothing was written yet, but the remote may already wait in its boot loader%s",
             strcmp(v->name, "download-cf") == 0 ? " with its configuration area erased" : "");
  } else if (!(t->seen & JOB_PROGRAM)) {
    snprintf(state, size, "%s area %s, nothing written; the remote waits in its boot loader", what,
             t->stopped_in == JOB_CLEAR ? "partly cleared" : "cleared");
  } else if (t->stopped_in == JOB_PROGRAM) {
    snprintf(state, size, "%s partly written; the remote waits in its boot loader", what);
  } else if ((t->seen & JOB_VALIDATE) && t->stopped_in != JOB_VALIDATE) {
    snprintf(state, size, "%s written and checked, but the transfer did not finish", what);
  } else {
    snprintf(state, size, "%s written but not checked and marked valid; the remote waits in its boot loader",
             what);
  }
}
