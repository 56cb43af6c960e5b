/* advice.c - see advice.h. */
#include "advice.h"

#include <stdio.h>
#include <string.h>

#include "files.h"
#include "firmware_image.h"
#include "library_error.h"

/* A path as a shell word: quoted unless it is plain. */
static void shell_word(const char* path, char* out, size_t size) {
  /* An empty path starts as not plain, so it comes out as the quoted word ''. */
  int plain = *path != '\0';
  for (const char* p = path; *p; ++p) {
    /* Only ASCII letters, digits and the listed punctuation keep a path plain. A blank, a quote, a
       $ or any other byte forces quoting. */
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
  /* The word is wrapped in single quotes, and each quote inside becomes '\'' (close, escaped
     quote, reopen), so it's becomes 'it'\''s'. */
  if (n + 1 < size) out[n++] = '\'';
  /* The n + 5 bound stops copying early enough that, after a 4-byte escape, the closing quote and
     the terminator still fit. A path too long for out is cut short but still closed. */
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
  /* Options at their defaults are left out of the line. */
  char type[16] = "", port[16] = "";
  if (o->type != DEFAULT_TYPE) snprintf(type, sizeof type, " --type %d", o->type);
  if (o->port != DEFAULT_PORT) snprintf(port, sizeof port, " --port %d", o->port);
  /* For example, type 7 with the default port and "repair-fw fw.hex" gives "qortool --type 7
     repair-fw fw.hex". */
  snprintf(out, size, "qortool%s%s %s", type, port, verb_and_args);
}

/* A null file gives the placeholder FILE. A range puts the address in hex before the file. A verb
   that writes nothing (the default case) leaves out empty. */
void repair_command(const struct options* o, const struct verb* v, const char* file, unsigned address,
                    char* out, size_t size) {
  /* The buffers nest: word fits into args with room for the verb and address, and callers give out
     1400 bytes for args plus the options. */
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
    case WRITES_PROGRAM_START:
      snprintf(args, sizeof args, "catch-boot %s", word);
      break;
    default:
      *out = '\0';
      return;
  }
  command_line(o, args, out, size);
}

/* A file at the program start counts as firmware, and WRITES_NOTHING falls to the default along
   with a range. */
static const char* content_name(enum content content) {
  switch (content) {
    case WRITES_FIRMWARE:
    case WRITES_PROGRAM_START:
      return "firmware";
    case WRITES_CONFIGURATION:
      return "configuration";
    default:
      return "range";
  }
}

/* The command that writes `v`'s content through the boot loader when it is
 * another command than `v`, else empty: a hint must not send the user round
 * to the command that just failed. */
static void other_repair(const struct options* o, const struct verb* v, const char* file, unsigned address,
                         char* out, size_t size) {
  /* out is emptied when it begins with v's own command line followed by a space. "write" of a
     range, for example, yields "qortool write 0x... f", which is v itself. The space check keeps a
     verb whose name is only a prefix of the repair's verb from matching. */
  repair_command(o, v, file, address, out, size);
  char own[64];
  command_line(o, v->name, own, sizeof own);
  const size_t n = strlen(own);
  if (strncmp(out, own, n) == 0 && out[n] == ' ') *out = '\0';
}

/* The flash job behind a failed step's code, as the advice names it. */
static const char* step_name(int code) {
  /* Every code not listed, ERROR_NONE included, gets the general wording. */
  switch (code) {
    case ERROR_LOAD_CONFIGURATION_FAILED:
    case ERROR_LOAD_FIRMWARE_FAILED:
      return "the file was loaded";
    case ERROR_PROGRAM_FAILED:
      return "programming";
    case ERROR_MAKE_VALID_FAILED:
      return "marking the program valid";
    case ERROR_READ_MEMORY_FAILED:
      return "reading the flash";
    case ERROR_CLEAR_FAILED:
      return "clearing";
    case ERROR_CHECKSUM_DIFFERS:
      return "the checksum was computed";
    default:
      return "the transfer ran";
  }
}

/* The addresses `v` writes `file` to, when qortool can tell: a firmware
 * file's own, a file placed at the program start from there on. */
static int file_span(const struct verb* v, const char* file, const struct flash_failure* why, uint32_t* first,
                     uint32_t* last) {
  /* Only two cases give a span: a firmware file, whose load error text is discarded, and a file at
     the program start when the area is known. Every other case returns 0. */
  if (file == NULL) return 0;
  if (v->content == WRITES_FIRMWARE) {
    char ignored[256];
    struct firmware_image* image = firmware_image_load(file, ignored, sizeof ignored);
    if (image == NULL) return 0;
    *first = firmware_image_first(image);
    *last = firmware_image_last(image);
    firmware_image_free(image);
    return 1;
  }
  const long long size = v->content == WRITES_PROGRAM_START && why->area_known ? file_size(file) : -1;
  /* A size of zero or below, or one above 0xFFFFFFFF, gives no span. */
  if (size <= 0 || size > 0xFFFFFFFFLL) return 0;
  *first = why->area_first;
  *last = (uint32_t)((unsigned long long)why->area_first + (unsigned long long)size - 1);
  /* Rejects a span that wraps past 0xFFFFFFFF, such as area_first 0xFFFFF000 with a 0x2000-byte
     file. */
  return *last >= *first;
}

/* After the boot loader refused a firmware file that does not lie in its
 * program area: the ranges, and that nothing was cleared. 0 when the
 * failure was not that. */
static int outside_program_area(const struct options* o, const struct verb* v, const char* file,
                                const struct flash_failure* why, char* hint, size_t size) {
  uint32_t first = 0, last = 0;
  /* Returns 0 when the cause, the area or the file's span is unknown, and again when the span lies
     wholly inside the area, so the caller falls through to other advice. */
  if (why == NULL || !why->area_known || !file_span(v, file, why, &first, &last)) return 0;
  if (first >= why->area_first && last <= why->area_last) return 0;
  char reboot[64];
  command_line(o, "reboot", reboot, sizeof reboot);
  char left[200];
  /* The wording on where the remote waits depends on whether the verb began with the boot loader
     already running; only the second case points to reboot. */
  if (v->from_boot_loader) {
    snprintf(left, sizeof left, "the remote waits in its boot loader as before");
  } else {
    snprintf(left, sizeof left,
             "the remote waits in its boot loader, which starts its application when its quiet time ends "
             "(types 6 and 7: %s)",
             reboot);
  }
  snprintf(
      hint, size,
      "%s spans 0x%08X to 0x%08X, the remote's flash is 0x%08X to 0x%08X (its boot loader's program area): "
      "the file was refused before anything was cleared or written, and is not meant for this remote (or "
      "not for --type %d); %s",
      file, first, last, why->area_first, why->area_last, o->type, left);
  return 1;
}

/* After a flash step failed because the remote stopped answering. */
static void link_lost(const struct options* o, const struct verb* v, const char* file, unsigned address,
                      int code, const struct flash_failure* why, char* hint, size_t size) {
  /* next is sized to hold the repair line plus its own words. */
  char repair[1400], reboot[64], next[1600];
  other_repair(o, v, file, address, repair, sizeof repair);
  command_line(o, "reboot", reboot, sizeof reboot);
  /* Three outcomes: nothing written, content to rewrite with another command, or content with no
     other command to name. */
  if (v->content == WRITES_NOTHING) {
    snprintf(
        next, sizeof next,
        "nothing was written; once it answers it restarts by itself when its boot loader's quiet time ends "
        "(types 6 and 7: %s)",
        reboot);
  } else if (*repair) {
    snprintf(next, sizeof next,
             "its %s may be partly written: once it answers, write it through its boot loader: %s",
             content_name(v->content), repair);
  } else {
    snprintf(next, sizeof next, "its %s may be partly written, and its boot loader waits for it",
             content_name(v->content));
  }
  /* why is dereferenced without a check. The only caller reaches this point with a non-null why
     whose cause is link loss. */
  if (why->cause == FLASH_CAUSE_LINK_CUT) {
    snprintf(hint, size,
             "the link to the remote went away while %s (%s): is it still plugged in and powered? %s",
             step_name(code), why->text, next);
  } else {
    snprintf(
        hint, size,
        "the remote stopped answering while %s (%s), not a fault of the file: check its cable and power; %s",
        step_name(code), why->text, next);
  }
}

/* hint is cleared first, so unlisted codes, and cases whose conditions fit no advice, return it
   empty. */
void transfer_hint(const struct options* o, const struct verb* v, const char* file, unsigned address,
                   int code, const struct flash_failure* why, char* hint, size_t size) {
  char repair[1400], reboot[64];
  /* The repair is already emptied when it would repeat v, so each "*repair" test below means that
     another command exists. */
  other_repair(o, v, file, address, repair, sizeof repair);
  command_line(o, "reboot", reboot, sizeof reboot);
  const int writes = v->content != WRITES_NOTHING;
  *hint = '\0';
  switch (code) {
    case ERROR_NONE:
      snprintf(hint, size, "the library reported the failure without an error code%s",
               strcmp(v->name, "upload-cf") == 0 ? " (the remote reports an empty configuration area)" : "");
      break;
    case ERROR_FILE_OPEN_FAILED:
      /* For a verb that writes nothing into the remote, the file is the one being created, so the
         text speaks of creating it. */
      snprintf(hint, size, "%s",
               writes ? "the file cannot be opened: check that it exists, is a regular file and that you may "
                        "read it"
                      : "the file cannot be created: check its folder and your permissions there");
      break;
    case ERROR_FILE_READ_FAILED:
      snprintf(hint, size, "the file is empty: there is nothing to write, and the remote was left as it was");
      break;
    case ERROR_COMMAND_NOT_SENT:
      /* Advice is given only for a verb that began outside the boot loader, writes something, and
         has a different repair command; otherwise hint stays empty. */
      if (!v->from_boot_loader && writes && *repair) {
        snprintf(hint, size,
                 "if the remote waits in its boot loader (after a failed or interrupted update), write it "
                 "through the boot loader: %s",
                 repair);
      }
      break;
    case ERROR_NO_ACK:
      /* Only verify also asks about the port and type. */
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
      /* Three cases: the boot loader was expected to be running already, it was reached by a
         hand-over and a repair exists, or neither. */
      if (v->from_boot_loader) {
        snprintf(hint, size,
                 "the boot loader did not answer: the remote must be in its boot loader (press its reset "
                 "button; it stays there after a failed update); are --port %d and --type %d right?",
                 o->port, o->type);
      } else if (writes && *repair) {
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
    case ERROR_READ_MEMORY_FAILED:
      /* A lost link is checked first and outranks every other reading of these codes. The
         outside-area check applies to a firmware load alone and writes hint itself, hence the
         empty branch. */
      if (why != NULL && flash_failure_link_lost(why->cause)) {
        link_lost(o, v, file, address, code, why, hint, size);
      } else if (code == ERROR_LOAD_FIRMWARE_FAILED && outside_program_area(o, v, file, why, hint, size)) {
        /* said */
      } else if (code == ERROR_READ_MEMORY_FAILED) {
        snprintf(
            hint, size,
            "reading the flash back failed; the remote restarts by itself when its boot loader's wait ends "
            "(types 6 and 7: %s)",
            reboot);
      } else if (writes) {
        /* Only ERROR_MAKE_VALID_FAILED means the content is whole; every other code here is
           treated as a partial write. */
        const char* how = code == ERROR_MAKE_VALID_FAILED ? "written but not marked valid" : "partly written";
        if (*repair) {
          snprintf(hint, size, "the remote waits in its boot loader with its %s %s; write it again: %s",
                   content_name(v->content), how, repair);
        } else {
          /* The flash module's text is appended after ": " only when its cause is
             FLASH_CAUSE_OTHER. */
          snprintf(hint, size, "the remote waits in its boot loader with its %s %s%s%s",
                   content_name(v->content), how, why != NULL && why->cause == FLASH_CAUSE_OTHER ? ": " : "",
                   why != NULL && why->cause == FLASH_CAUSE_OTHER ? why->text : "");
        }
      }
      /* A verb that writes nothing, failing with a code other than ERROR_READ_MEMORY_FAILED, gets
         no hint. */
      break;
    case ERROR_SAVE_FILE_FAILED:
      snprintf(hint, size,
               "the data read back could not be written to the file; the remote restarts by itself when its "
               "boot loader's wait ends (types 6 and 7: %s)",
               reboot);
      break;
    case ERROR_BOOT_INFO_UNREADABLE:
      snprintf(hint, size, "the boot loader answered but its identification did not come; try again");
      break;
    case ERROR_NO_VALID_DATA:
      /* Only wait-start gets advice when it writes nothing; any other such verb leaves hint empty. */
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

/* The checks run from the plainest verbs to the latest job seen: only asking, writing nothing,
   then no clear or program seen, clear without program, stopped in program, and validate seen. */
void interrupted_state(const struct options* o, const struct verb* v, const struct transfer* t, char* state,
                       size_t size) {
  char reboot[64];
  command_line(o, "reboot", reboot, sizeof reboot);
  const char* what = content_name(v->content);
  if (v->only_asks) {
    snprintf(state, size,
             "nothing was written; the remote was only asked a question and runs its application");
  } else if (v->content == WRITES_NOTHING) {
    if (strcmp(v->name, "wait-start") == 0 || strcmp(v->name, "reboot") == 0) {
      snprintf(state, size, "nothing was written");
    } else {
      snprintf(state, size,
               "nothing was written; the remote may wait in its boot loader until it restarts by itself "
               "(types 6 and 7: %s)",
               reboot);
    }
  } else if (!(t->seen & (JOB_CLEAR | JOB_PROGRAM))) {
    /* Only what the transfer may have done so far: a link to the boot
     * loader is opened after the hand-over, never before. */
    const int erases = strcmp(v->name, "download-cf") == 0;
    /* Whether a boot loader answered, and whether a link was opened, come from the flash state.
       Together with v they decide which of the five texts below is used. */
    const int answered = flash_state_boot_loader_answered();
    if (v->from_boot_loader) {
      snprintf(state, size, "%s",
               answered ? "nothing was written; the remote waits in its boot loader as before"
                        : "nothing was written; no boot loader had answered");
    } else if (v->content == WRITES_RANGE && !answered) {
      /* A range write with no boot loader answering means no hand-over took place. */
      snprintf(state, size,
               "nothing was written; write sends no hand-over, so the remote runs as before unless its reset "
               "button was pressed");
    } else if (answered) {
      snprintf(state, size, "nothing was written yet; the remote waits in its boot loader%s",
               erases ? " with its configuration area erased" : "");
    } else if (flash_state_link_opened()) {
      snprintf(state, size,
               "nothing was written yet; the remote was handed over%s, but its boot loader had not answered",
               erases ? " and its configuration area erased" : "");
    } else {
      snprintf(
          state, size,
          "nothing was written; the remote had not reached its boot loader, but it may have been told to "
          "hand over%s",
          erases ? " and to erase its configuration area" : "");
    }
  } else if (!(t->seen & JOB_PROGRAM)) {
    /* When the run stopped in the clear job the area is partly cleared; when it stopped later it
       is reported as cleared. */
    snprintf(state, size, "%s area %s, nothing written; the remote waits in its boot loader", what,
             t->stopped_in == JOB_CLEAR ? "partly cleared" : "cleared");
  } else if (t->stopped_in == JOB_PROGRAM) {
    snprintf(state, size, "%s partly written; the remote waits in its boot loader", what);
  } else if ((t->seen & JOB_VALIDATE) && t->stopped_in != JOB_VALIDATE) {
    snprintf(state, size, "%s written and checked, but the transfer did not finish", what);
  } else {
    /* Reached when validation was never seen, or the run stopped during it. */
    snprintf(state, size, "%s written but not checked and marked valid; the remote waits in its boot loader",
             what);
  }
}
