/*
 * transfer_verbs.c - qortool's commands that write files into a remote's
 * flash, read them back, compare them, and steer its boot loader. Each long
 * library call runs through transfer_run (progress, Ctrl-C).
 */
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "firmware_image.h"
#include "flash_verify.h"
#include "progress.h"
#include "qorcom.h"
#include "qortool.h"
#include "transfer.h"

#define TEXT_SIZE 4200               /* a whole reply of the remote and its terminator */
/* 16 << 20 is 16,777,216 bytes; it caps the read command's length and the files verify reads
   whole. */
#define MAX_READ_BACK (16u << 20)    /* the most a read or verify brings back */
#define DEFAULT_WAIT_START_MS 25000u /* as long as the updater waits for the report */

/* What a command writes into the remote, for the advice after a failure. */
enum content { WRITES_NOTHING, WRITES_FIRMWARE, WRITES_CONFIGURATION, WRITES_RANGE };

/* A command's verb as the failure and stop reports use it: name shows in the messages and in the
   JSON "verb", and content picks the repair command and the wording of what the remote was left
   with. */
struct verb {
  const char* name;
  enum content content;
  int from_boot_loader; /* starts with the boot loader running (repairs, boot-info, catch-boot) */
};

/* The arguments of one library call, handed to the worker thread. */
struct call {
  /* Supplies the port and type that every wrapper passes to the library. */
  const struct options* o;
  const char* path;
  /* Read by the range wrappers and by run, which passes it to the stop report. */
  unsigned address;
  /* Only the read wrapper uses it. */
  unsigned length;
  /* Only wait-start uses it. */
  unsigned timeout_ms;
  /* The buffer that boot-info and wait-start fill. */
  char* text;
  struct flash_verify_result* result;                 /* verify's comparison in this process */
  void (*job)(char* name, size_t size, int* percent); /* NULL: the library's job getters */
};

/* Each wrapper unpacks the call for one library export and returns the library's result, zero on
   failure, for run to hand back. */
static int call_download_cf(void* c) {
  const struct call* x = c;
  return Tavix_DownloadCF(x->path, x->o->port, x->o->type);
}
static int call_upload_cf(void* c) {
  const struct call* x = c;
  return Tavix_UploadCF(x->path, x->o->port, x->o->type);
}
static int call_download_fw(void* c) {
  const struct call* x = c;
  return Tavix_DownloadMOT(x->path, x->o->port, x->o->type);
}
static int call_repair_fw(void* c) {
  const struct call* x = c;
  return Tavix_RepairMOT(x->path, x->o->port, x->o->type);
}
static int call_repair_cf(void* c) {
  const struct call* x = c;
  return Tavix_RepairCF(x->path, x->o->port, x->o->type);
}
static int call_write_range(void* c) {
  const struct call* x = c;
  return Tavix_DownloadMisc(x->path, x->o->port, x->o->type, x->address);
}
static int call_read_range(void* c) {
  const struct call* x = c;
  return Tavix_UploadMisc(x->path, x->o->port, x->o->type, x->address, x->length);
}
static int call_catch_boot(void* c) {
  const struct call* x = c;
  /* A failed catch stops before any file is sent; without a file, the catch alone is the result. */
  if (!Tavix_CatchBoot(x->o->port, x->o->type)) return 0;
  /* The link CatchBoot left open carries the file; it closes with the process. */
  return x->path == NULL || Tavix_DownloadMOTCF(x->path, x->o->port, x->o->type);
}
static int call_boot_info(void* c) {
  const struct call* x = c;
  return Tavix_GetBootInformationFromBOOT(x->text, x->o->port, x->o->type);
}
static int call_reboot(void* c) {
  const struct call* x = c;
  return Tavix_RebootUsingBoot(x->o->port, x->o->type);
}
static int call_wait_start(void* c) {
  const struct call* x = c;
  return Tavix_WaitForMessage(x->text, x->o->port, x->o->type, x->timeout_ms);
}
/* The verify wrappers call flash_verify.h's comparisons, which fill x->result. */
static int call_verify_firmware(void* c) {
  const struct call* x = c;
  return flash_verify_firmware(x->path, x->o->port, x->o->type, x->result);
}
static int call_verify_configuration(void* c) {
  const struct call* x = c;
  return flash_verify_configuration(x->path, x->o->port, x->o->type, x->result);
}

/* ---- files ---- */

/* A path as a shell word: quoted unless it is plain. */
static void shell_word(const char* path, char* out, size_t size) {
  /* A path is plain only when it is not empty and every character is a letter, a digit or one of
     the listed marks; an empty path is quoted as ''. */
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
  /* Otherwise the path is wrapped in single quotes, and each quote inside is written as '\'':
     "it's.mot" becomes 'it'\''s.mot'. */
  size_t n = 0;
  if (n + 1 < size) out[n++] = '\'';
  /* n + 5 < size leaves room for a four-byte escape, the closing quote and the terminator; a path
     too long for out is cut short. */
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
  /* Options at their defaults, type 0 and port 1, are left out: type 3 on port 1 gives "qortool
     --type 3 reboot". */
  char type[16] = "", port[16] = "";
  if (o->type != 0) snprintf(type, sizeof type, " --type %d", o->type);
  if (o->port != 1) snprintf(port, sizeof port, " --port %d", o->port);
  snprintf(out, size, "qortool%s%s %s", type, port, verb_and_args);
}

/* Reads a whole file of at most `limit` bytes; 0 with errno set when it cannot. */
static int read_whole_file(const char* path, size_t limit, unsigned char** data, size_t* size) {
  /* Reads into a 64 KiB buffer that doubles as it fills; on success the caller frees *data. */
  FILE* f = fopen(path, "rb");
  if (f == NULL) return 0;
  size_t capacity = 65536, used = 0;
  unsigned char* buffer = malloc(capacity);
  while (buffer != NULL) {
    if (used == capacity) {
      /* Growth stops once the full buffer already exceeds limit. With 16 MiB it may double to 32
         MiB: a longer file fails here with EFBIG, and a shorter one that is still over the limit
         fails at end of file below. */
      if (capacity > limit) {
        errno = EFBIG;
        break;
      }
      unsigned char* bigger = realloc(buffer, capacity * 2);
      if (bigger == NULL) break;
      buffer = bigger;
      capacity *= 2;
    }
    const size_t n = fread(buffer + used, 1, capacity - used, f);
    used += n;
    /* A zero read is end of file or an error, told apart by ferror; an empty file succeeds with
       size 0. */
    if (n == 0) {
      const int failed = ferror(f);
      fclose(f);
      if (failed || used > limit) {
        free(buffer);
        errno = failed ? EIO : EFBIG;
        return 0;
      }
      *data = buffer;
      *size = used;
      return 1;
    }
  }
  free(buffer);
  fclose(f);
  /* Reached after a failed malloc or realloc, or after the EFBIG break; ENOMEM is set only if
     nothing set errno. */
  if (errno == 0) errno = ENOMEM;
  return 0;
}

/* A new empty file for the library to fill: beside `target` (so that a
 * rename puts it in place) or, for a NULL target, in the temporary folder. */
static int make_scratch_file(const char* target, char* path, size_t size) {
  if (target != NULL) {
    /* mkstemp replaces the six X's and creates the file, so path must be a writable buffer; an
       empty TMPDIR counts as unset. */
    snprintf(path, size, "%s.qortool-XXXXXX", target);
  } else {
    const char* dir = getenv("TMPDIR");
    snprintf(path, size, "%s/qortool-XXXXXX", dir != NULL && *dir != '\0' ? dir : "/tmp");
  }
  const int fd = mkstemp(path);
  if (fd < 0) return 0;
  if (target != NULL) {
    /* The permissions a newly created file would get, not mkstemp's 0600. */
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
  }
  /* Only the name is kept; the library opens the file by that name. */
  close(fd);
  return 1;
}

/* ---- results ---- */

static void json_begin(const char* verb, int ok) {
  /* Starts one JSON object on stdout. The other json_ helpers append ", name: value" pairs and
     json_end closes the object with a newline, so every report calls json_begin first and json_end
     last. verb is printed unescaped; it comes from the static verb tables. */
  printf("{\"verb\": \"%s\", \"ok\": %s", verb, ok ? "true" : "false");
}
static void json_string(const char* name, const char* value) {
  printf(", \"%s\": ", name);
  print_json_string(value);
}
static void json_number(const char* name, long long value) {
  printf(", \"%s\": %lld", name, value);
}
static void json_seconds(double seconds) {
  printf(", \"seconds\": %.3f", seconds);
}
static void json_end(void) {
  printf("}\n");
}

/* The library's code behind its error text: 0 for none, -1 for a text of
 * no known code. Code 60's text carries the number 61. */
static int error_code_of(const char* text) {
  /* Traced: "Error 30: ..." gives 30, "Error 61: ..." gives 60, "No error occurred" gives 0, an
     empty text gives 1, and any other text gives -1, which the JSON report shows as null. */
  int code = 0;
  if (strcmp(text, "No error occurred") == 0) return 0;
  if (*text == '\0') return 1;
  if (sscanf(text, "Error %d:", &code) != 1) return -1;
  return code == 61 ? 60 : code;
}

/* The command that writes the content of `v` again through the boot loader. */
static void repair_command(const struct options* o, const struct verb* v, const char* file, unsigned address,
                           char* out, size_t size) {
  char word[1100], args[1200];
  /* Without a file, the command shows the word FILE for the user to fill in. */
  shell_word(file != NULL ? file : "FILE", word, sizeof word);
  switch (v->content) {
    case WRITES_FIRMWARE:
      snprintf(args, sizeof args, "repair-fw %s", word);
      break;
    case WRITES_CONFIGURATION:
      snprintf(args, sizeof args, "repair-cf %s", word);
      break;
    case WRITES_RANGE:
      /* A range is written back at the same address: 0x8000 and a.bin give "write 0x8000 a.bin". */
      snprintf(args, sizeof args, "write 0x%X %s", address, word);
      break;
    default:
      *out = '\0';
      return;
  }
  command_line(o, args, out, size);
}

/* WRITES_NOTHING also falls to "range", but the callers use the name only where the verb writes. */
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

/* What to do after a failure with the library's error `code`. */
static void transfer_hint(const struct options* o, const struct verb* v, const char* file, unsigned address,
                          int code, char* hint, size_t size) {
  /* Both commands are built even where the chosen code does not use them; the hint stays empty
     when no case fills it, and the report then prints none. */
  char repair[1400], reboot[64];
  repair_command(o, v, file, address, repair, sizeof repair);
  command_line(o, "reboot", reboot, sizeof reboot);
  /* Every content but WRITES_NOTHING counts as writing; this picks between opening and creating a
     file and decides whether to offer a repair. */
  const int writes = v->content != WRITES_NOTHING;
  *hint = '\0';
  switch (code) {
    /* Code 0 is a failure whose last error still reads "No error occurred". */
    case 0:
      snprintf(hint, size, "the library reported the failure without an error code%s",
               strcmp(v->name, "upload-cf") == 0 ? " (the remote reports an empty configuration area)" : "");
      break;
    case 20:
      /* Writing verbs read the file and the others create one, so code 20 is worded by which of
         these applies. */
      snprintf(hint, size, "%s",
               writes ? "the file cannot be opened: check that it exists and that you may read it"
                      : "the file cannot be created: check its folder and your permissions there");
      break;
    case 30:
      /* Only verbs that hand the remote over from its application and write get the repair through
         the boot loader; the others keep an empty hint. */
      if (!v->from_boot_loader && writes) {
        snprintf(hint, size,
                 "if the remote waits in its boot loader (after a failed or interrupted update), write it "
                 "through the boot loader: %s",
                 repair);
      }
      break;
    case 31:
      /* verify's hint also asks whether the port and type are right. */
      if (strcmp(v->name, "verify") == 0) {
        snprintf(hint, size,
                 "the remote's application did not acknowledge the hand-over to its boot loader, nor did a "
                 "boot loader answer: is the remote on, and are --port %d and --type %d right?",
                 o->port, o->type);
      } else {
        snprintf(hint, size, "the remote did not acknowledge the hand-over to its boot loader; try again");
      }
      break;
    case 40:
    case 41:
      snprintf(hint, size,
               "the remote's configuration area information is incomplete: is --type %d its model?", o->type);
      break;
    case 50:
      snprintf(hint, size, "the file is larger than the remote's configuration area");
      break;
    case 60:
      snprintf(hint, size, "the remote did not acknowledge erasing its configuration; try again");
      break;
    case 70:
      /* Three cases: verbs that start from the boot loader, writing verbs that handed over, and
         the rest. */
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
    case 71:
    case 72:
    case 73:
    case 76:
    case 77:
    case 79:
      /* These codes get advice only for writing verbs; 73 alone is worded as written but not
         marked valid. */
      if (writes) {
        snprintf(hint, size, "the remote waits in its boot loader with its %s %s; write it again: %s",
                 content_name(v->content), code == 73 ? "written but not marked valid" : "partly written",
                 repair);
      }
      break;
    case 74:
    case 75:
      snprintf(hint, size,
               "%s; the remote restarts by itself when its boot loader's wait ends (types 6 and 7: %s)",
               code == 74 ? "reading the flash back failed"
                          : "the data read back could not be written to the file",
               reboot);
      break;
    case 101:
      snprintf(hint, size, "the boot loader answered but its identification did not come; try again");
      break;
    case 102:
      /* wait-start gets its own wording; other writing verbs learn the data went in, and the rest
         get no hint. */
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

/* Reports a failed call: text and hint on stderr, or one JSON object. */
static int report_failure_text(const struct options* o, const struct verb* v, const char* file,
                               unsigned address, const char* text, double seconds) {
  char hint[1800];
  /* Computed once, then used both to pick the hint and to shape the report. */
  const int code = error_code_of(text);
  transfer_hint(o, v, file, address, code, hint, sizeof hint);
  if (o->json) {
    json_begin(v->name, 0);
    if (code >= 0) {
      json_number("error_code", code);
    } else {
      printf(", \"error_code\": null");
    }
    /* For code 0 the error is blank, since the library's text then claims no error. */
    json_string("error", code == 0 ? "" : text);
    if (*hint) json_string("hint", hint);
    json_seconds(seconds);
    json_end();
    return 1;
  }
  /* With code 0 the library's text adds nothing, so only the hint is printed. */
  if (code == 0) {
    fprintf(stderr, "qortool: %s failed: %s\n", v->name, hint);
    return 1;
  }
  fprintf(stderr, "qortool: %s failed: %s\n", v->name, text);
  /* Code 10, and code 30 without a hint, get print_hint's output alone; code 30 with a hint gets
     both; other codes get this file's hint, if there is one. */
  if (code == 10 || (code == 30 && !*hint)) {
    print_hint(o, text);
  } else if (code == 30) {
    print_hint(o, text);
    fprintf(stderr, "qortool: hint: %s\n", hint);
  } else if (*hint) {
    fprintf(stderr, "qortool: hint: %s\n", hint);
  }
  return 1;
}

/* Reports a failed library call with the library's last error. */
static int report_failure(const struct options* o, const struct verb* v, const char* file, unsigned address,
                          double seconds) {
  char text[128];
  /* Filled by the library for the remote's type. */
  Tavix_GetLastError(text, o->type);
  return report_failure_text(o, v, file, address, text, seconds);
}

/* After a stop by Ctrl-C: says what the remote was left with and which
 * command repairs it, removes `scratch`, and ends the process (the worker
 * thread is still inside the library). */
static void report_interrupted(const struct options* o, const struct verb* v, const struct transfer* t,
                               const char* file, unsigned address, const char* scratch) {
  /* The scratch file is removed first, so a partial read does not stay on disk. */
  if (scratch != NULL) unlink(scratch);
  char state[400], repair[1400], reboot[64];
  repair_command(o, v, file, address, repair, sizeof repair);
  command_line(o, "reboot", reboot, sizeof reboot);
  /* Traced for download-fw stopped while programming: seen holds JOB_CLEAR and JOB_PROGRAM and
     stopped_in is JOB_PROGRAM, so the state reads "firmware partly written; the remote waits in
     its boot loader". */
  const char* what = content_name(v->content);
  if (v->content == WRITES_NOTHING) {
    /* wait-start and reboot get no note about the boot loader; the other verbs that write nothing
       do. */
    if (strcmp(v->name, "wait-start") == 0 || strcmp(v->name, "reboot") == 0) {
      snprintf(state, sizeof state, "nothing was written");
    } else {
      snprintf(state, sizeof state,
               "nothing was written; the remote may wait in its boot loader until it restarts by itself "
               "(types 6 and 7: %s)",
               reboot);
    }
  } else if (!(t->seen & (JOB_CLEAR | JOB_PROGRAM))) {
    snprintf(state, sizeof state,
             "nothing was written yet, but the remote may already wait in its boot loader%s",
             strcmp(v->name, "download-cf") == 0 ? " with its configuration area erased" : "");
  } else if (!(t->seen & JOB_PROGRAM)) {
    snprintf(state, sizeof state, "%s area %s, nothing written; the remote waits in its boot loader", what,
             t->stopped_in == JOB_CLEAR ? "partly cleared" : "cleared");
  } else if (t->stopped_in == JOB_PROGRAM) {
    snprintf(state, sizeof state, "%s partly written; the remote waits in its boot loader", what);
  } else if ((t->seen & JOB_VALIDATE) && t->stopped_in != JOB_VALIDATE) {
    snprintf(state, sizeof state, "%s written and checked, but the transfer did not finish", what);
  } else {
    snprintf(state, sizeof state,
             "%s written but not checked and marked valid; the remote waits in its boot loader", what);
  }
  if (o->json) {
    json_begin(v->name, 0);
    printf(", \"interrupted\": true");
    json_string("state", state);
    if (*repair) json_string("repair", repair);
    json_seconds(t->seconds);
    json_end();
  } else {
    fprintf(stderr, "qortool: %s interrupted: %s.\n", v->name, state);
    if (*repair) fprintf(stderr, "qortool: to bring it back, run: %s\n", repair);
  }
  /* _exit skips stdio's flush at exit, so both streams are flushed here; it also ends the process
     without waiting for the worker. */
  fflush(stdout);
  fflush(stderr);
  _exit(EXIT_INTERRUPTED);
}

/* Runs one call through transfer_run; returns its result, or does not
 * return when the user stopped it. */
static int run(const struct options* o, const struct verb* v, int (*fn)(void*), struct call* c,
               const char* file, const char* scratch, struct transfer* t) {
  struct progress progress;
  /* Progress goes to stderr and is silent under quiet. */
  progress_init(&progress, stderr, o->quiet);
  /* t is zeroed so its flags and seconds start clean for each call; callers read t.seconds even
     after a failure. */
  memset(t, 0, sizeof *t);
  t->call = fn;
  t->context = c;
  t->type = o->type;
  /* A non-NULL job replaces the library's job getters, as verify sets it. */
  t->job = c->job;
  /* A nonzero result means the worker never ran; errno comes from the failed start. */
  if (transfer_run(t, &progress) != 0) {
    fprintf(stderr, "qortool: %s: cannot start a thread: %s\n", v->name, strerror(errno));
    return 0;
  }
  /* c->address is passed so that a stopped range write names the same address in its repair. */
  if (t->interrupted) report_interrupted(o, v, t, file, c->address, scratch);
  return t->ok;
}

static void say_done(const struct options* o, const char* verb, const char* what, long long bytes,
                     double seconds) {
  /* A success carries error_code 0 and an empty error, the same keys a failure's object has. */
  if (o->json) {
    json_begin(verb, 1);
    json_number("error_code", 0);
    json_string("error", "");
    if (bytes >= 0) json_number("bytes", bytes);
    json_seconds(seconds);
    json_end();
  } else {
    printf("%s (%.1f s)\n", what, seconds);
  }
}

static long long file_size(const char* path) {
  struct stat info;
  /* -1 when stat fails, which keeps "bytes" out of a JSON success report. */
  return stat(path, &info) == 0 ? (long long)info.st_size : -1;
}

/* ---- commands ---- */

/* A firmware file the library's loader accepts, checked before the remote
 * is handed to its boot loader (a load failure there leaves it waiting). */
static struct firmware_image* load_firmware(const char* verb, const char* path) {
  char why[256];
  struct firmware_image* image = firmware_image_load(path, why, sizeof why);
  if (image == NULL) {
    fprintf(
        stderr,
        "qortool: %s: %s is no firmware file the library can load (Motorola S-records or Intel hex, lines "
        "ended CR LF): %s\n",
        verb, path, why);
  }
  return image;
}

static int cmd_write_file(struct options* o, const struct verb* v, int (*fn)(void*), const char* path) {
  /* For configuration the byte count is the file's size; for firmware, the image's size replaces
     it once the load check passes. */
  long long bytes = file_size(path);
  if (v->content == WRITES_FIRMWARE) {
    struct firmware_image* image = load_firmware(v->name, path);
    if (image == NULL) return 1;
    bytes = firmware_image_size(image);
    firmware_image_free(image);
  }
  struct call c = {.o = o, .path = path};
  struct transfer t;
  /* path goes in as file, so a stop can offer the command that writes it again. */
  if (!run(o, v, fn, &c, path, NULL, &t)) return report_failure(o, v, path, 0, t.seconds);
  char what[1200];
  snprintf(what, sizeof what, "%s written (%lld bytes)", path, bytes);
  say_done(o, v->name, what, bytes, t.seconds);
  return 0;
}

/* The library fills a scratch file that replaces `path` only when it is whole. */
static int cmd_read_into(struct options* o, const struct verb* v, int (*fn)(void*), const char* path,
                         unsigned address, unsigned length) {
  char scratch[4200];
  if (!make_scratch_file(path, scratch, sizeof scratch)) {
    fprintf(stderr, "qortool: %s: cannot create a file beside %s: %s\n", v->name, path, strerror(errno));
    return 1;
  }
  struct call c = {.o = o, .path = scratch, .address = address, .length = length};
  struct transfer t;
  /* No file is passed because reading writes nothing into the remote; scratch is passed so that a
     stop removes it. */
  if (!run(o, v, fn, &c, NULL, scratch, &t)) {
    unlink(scratch);
    return report_failure(o, v, path, address, t.seconds);
  }
  /* If the rename fails, the data stays in the scratch file named in the message. */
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

static int refuse_without_hid(const struct options* o, const char* verb, const char* what) {
  /* Types 3 and 5 are the ones the message names as USB HID remotes; any other type is refused
     with 1. */
  if (o->type == 3 || o->type == 5) return 0;
  fprintf(stderr,
          "qortool: %s: %s works only with USB HID remotes (--type 3 or 5): the library reads and writes the "
          "flash at an address through its HID family alone, whatever the type\n",
          verb, what);
  return 1;
}

static int parse_address(const char* verb, const char* text, unsigned* address) {
  long long value = 0;
  if (!parse_long_long(text, 0, 0xFFFFFFFFLL, &value)) {
    fprintf(stderr, "qortool: %s wants a flash address from 0 to 0xFFFFFFFF, got '%s'\n", verb, text);
    return 0;
  }
  *address = (unsigned)value;
  return 1;
}

/* What a comparison found, for the report. */
struct comparison {
  const char* kind;   /* "firmware" or "configuration" */
  const char* method; /* "checksum" or "read-back" */
  /* Nonzero when every compared byte matched. */
  int same;
  long long bytes;
  long long first;  /* the first differing address, -1 when unknown */
  long long offset; /* its offset in the file or the area, -1 when unknown */
  int file_byte;    /* -1: the file ends there */
  int remote_byte;  /* -1: the remote's content ends there */
  /* Nonzero when the boot loader's checksum was asked, which adds both checksums to the report. */
  int checksum_asked;
  unsigned remote_checksum, file_checksum;
  int differs_outside; /* the checksum differed, the file's bytes did not */
  int left;            /* enum flash_verify_left; 0 when the library's upload ran */
};

/* NULL for any other value, which keeps "remote" out of the JSON. */
static const char* left_name(int left) {
  switch (left) {
    case FLASH_LEFT_RESTARTED:
      return "restarted";
    case FLASH_LEFT_RESTARTS_ITSELF:
      return "restarts";
    case FLASH_LEFT_IN_BOOT_LOADER:
      return "boot-loader";
    default:
      return NULL;
  }
}

static void say_compared(const struct options* o, const char* file, const struct comparison* c,
                         double seconds) {
  /* The JSON report gives the checksums only when they were asked, and first_difference and offset
     only when the contents differ; first_difference is null when it is unknown. */
  if (o->json) {
    json_begin("verify", 1);
    json_number("error_code", 0);
    json_string("error", "");
    json_string("kind", c->kind);
    json_string("method", c->method);
    printf(", \"same\": %s", c->same ? "true" : "false");
    json_number("bytes", c->bytes);
    if (c->checksum_asked) {
      json_number("remote_checksum", c->remote_checksum);
      json_number("file_checksum", c->file_checksum);
    }
    if (!c->same) {
      if (c->first >= 0) {
        json_number("first_difference", c->first);
      } else {
        printf(", \"first_difference\": null");
      }
      if (c->offset >= 0) json_number("offset", c->offset);
    }
    if (left_name(c->left) != NULL) json_string("remote", left_name(c->left));
    json_seconds(seconds);
    json_end();
    return;
  }
  /* A match is reported by checksum only when the checksum was asked and nothing differed outside
     the file's bytes; otherwise it is reported as a read-back. */
  if (c->same && c->checksum_asked && !c->differs_outside) {
    printf("%s matches the remote's %s (%lld bytes, boot loader's checksum 0x%04X, %.1f s)\n", file, c->kind,
           c->bytes, c->remote_checksum, seconds);
  } else if (c->same) {
    printf("%s matches the remote's %s (%lld bytes compared by read-back%s, %.1f s)\n", file, c->kind,
           c->bytes, c->differs_outside ? "; the boot loader's checksum differed only outside them" : "",
           seconds);
  } else {
    char where[96], values[64] = "", sums[80] = "";
    /* A first difference at 0x8123 with offset 0x123 prints "0x00008123 (offset 0x123)"; without a
       first address, only the offset in the configuration area is given. */
    if (c->first >= 0 && c->offset >= 0) {
      snprintf(where, sizeof where, "0x%08llX (offset 0x%llX)", c->first, c->offset);
    } else if (c->first >= 0) {
      snprintf(where, sizeof where, "0x%08llX", c->first);
    } else {
      snprintf(where, sizeof where, "offset 0x%llX of the configuration area", c->offset);
    }
    /* With both bytes known their values are shown; with only the file's byte known, the remote's
       content ended first; otherwise the file ended. */
    if (c->file_byte >= 0 && c->remote_byte >= 0) {
      snprintf(values, sizeof values, ": file 0x%02X, remote 0x%02X", c->file_byte, c->remote_byte);
    } else if (c->file_byte >= 0) {
      snprintf(values, sizeof values, ": the remote's %s ends there", c->kind);
    } else {
      snprintf(values, sizeof values, ": the file ends there, the remote's %s goes on", c->kind);
    }
    if (c->checksum_asked) {
      snprintf(sums, sizeof sums, " (boot loader's checksum 0x%04X, the file's 0x%04X)", c->remote_checksum,
               c->file_checksum);
    }
    printf("%s differs from the remote's %s%s: first difference at %s%s\n", file, c->kind, sums, where,
           values);
  }
  /* The note on where the remote was left goes to stderr and is skipped under quiet and in JSON
     mode. */
  if (o->quiet) return;
  switch (c->left) {
    case FLASH_LEFT_RESTARTED:
      fprintf(stderr, "qortool: verify: the remote's boot loader was told to start the application\n");
      break;
    case FLASH_LEFT_RESTARTS_ITSELF:
      fprintf(stderr,
              "qortool: verify: the remote starts its application when its boot loader's quiet time "
              "ends\n");
      break;
    case FLASH_LEFT_IN_BOOT_LOADER:
      fprintf(stderr, "qortool: verify: the remote was found in its boot loader; qortool leaves it there\n");
      break;
    default:
      break;
  }
}

/* The comparison of flash_verify_* as the report wants it; `base` is where
 * offsets count from. */
static void comparison_of(const struct flash_verify_result* r, const char* kind, long long base,
                          struct comparison* c) {
  memset(c, 0, sizeof *c);
  c->kind = kind;
  c->method = r->method == FLASH_VERIFY_CHECKSUM ? "checksum" : "read-back";
  c->same = r->same;
  c->bytes = r->bytes;
  /* -1 when nothing differs, so the report prints no address. */
  c->first = r->same ? -1 : r->first_difference;
  /* The offset counts from base and is -1 when the difference lies below it: base 0x8000 and a
     difference at 0x8123 give 0x123. */
  c->offset = r->same || r->first_difference < base ? -1 : r->first_difference - base;
  c->file_byte = r->file_byte;
  c->remote_byte = r->remote_byte;
  c->checksum_asked = r->checksum_asked;
  c->remote_checksum = r->remote_checksum;
  c->file_checksum = r->file_checksum;
  c->differs_outside = r->differs_outside;
  c->left = r->left;
}

/* Runs a comparison of flash_verify.h and reports it. */
static int verify_in_process(struct options* o, const struct verb* v, int (*fn)(void*), const char* path,
                             const char* kind, long long base) {
  struct flash_verify_result r;
  /* Zeroed so that an error_code still 0 after a failed run means the worker never started. */
  memset(&r, 0, sizeof r);
  /* address carries base for a stop's report, or 0 for configuration; job makes the progress use
     flash_verify_job. */
  struct call c = {
      .o = o, .path = path, .address = base >= 0 ? (unsigned)base : 0, .result = &r, .job = flash_verify_job};
  struct transfer t;
  if (!run(o, v, fn, &c, NULL, NULL, &t)) {
    if (r.error_code == 0) return 1; /* the worker did not start; said so */
    return report_failure_text(o, v, path, c.address, r.error, t.seconds);
  }
  struct comparison cmp;
  /* A configuration check passes base -1, so offsets count from the area address the result gives. */
  comparison_of(&r, kind, base >= 0 ? base : r.area_address, &cmp);
  say_compared(o, path, &cmp, t.seconds);
  /* A difference has its own exit status, EXIT_DIFFERS, apart from the 1 of a failure. */
  return r.same ? 0 : EXIT_DIFFERS;
}

static int verify_firmware(struct options* o, const struct verb* v, const char* path) {
  /* Refused before the remote is handed to its boot loader. */
  struct firmware_image* image = load_firmware(v->name, path);
  if (image == NULL) return 1;
  /* Offsets count from the image's first address. */
  const long long first = firmware_image_first(image);
  firmware_image_free(image);
  return verify_in_process(o, v, call_verify_firmware, path, "firmware", first);
}

/* The remotes on the USB driver's pipes say themselves where their
 * configuration lies and how they hand over for it: their configuration
 * is compared with what the library's upload reads. */
static int verify_configuration_by_upload(struct options* o, const struct verb* v, const char* path) {
  unsigned char* expected = NULL;
  size_t expected_size = 0;
  /* The file is read before the remote is contacted, so an unreadable or too large file costs no
     hand-over. */
  if (!read_whole_file(path, MAX_READ_BACK, &expected, &expected_size)) {
    fprintf(stderr, "qortool: verify: cannot read %s: %s\n", path, strerror(errno));
    return 1;
  }
  char scratch[4200];
  /* A NULL target puts the scratch file in the temporary folder, since it replaces nothing. */
  if (!make_scratch_file(NULL, scratch, sizeof scratch)) {
    fprintf(stderr, "qortool: verify: cannot create a temporary file: %s\n", strerror(errno));
    free(expected);
    return 1;
  }
  struct call c = {.o = o, .path = scratch};
  struct transfer t;
  /* The library's upload reads the remote's configuration into the scratch file. */
  if (!run(o, v, call_upload_cf, &c, NULL, scratch, &t)) {
    unlink(scratch);
    free(expected);
    return report_failure(o, v, path, 0, t.seconds);
  }
  unsigned char* actual = NULL;
  size_t actual_size = 0;
  const int read_ok = read_whole_file(scratch, MAX_READ_BACK, &actual, &actual_size);
  unlink(scratch);
  if (!read_ok) {
    fprintf(stderr, "qortool: verify: cannot read what the library read back: %s\n", strerror(errno));
    free(expected);
    return 1;
  }
  /* Compares the common prefix. A 4-byte file whose bytes open a 6-byte read-back stops at offset
     4 and differs because the lengths differ. It reports file_byte -1 and the fifth byte read as
     remote_byte: "the file ends there". */
  size_t offset = 0;
  while (offset < expected_size && offset < actual_size && expected[offset] == actual[offset]) ++offset;
  struct comparison cmp = {.kind = "configuration", .method = "read-back", .bytes = (long long)expected_size};
  cmp.same = offset == expected_size && offset == actual_size;
  /* No flash address is known on this path, so the report gives the offset in the configuration
     area. */
  cmp.first = -1;
  cmp.offset = cmp.same ? -1 : (long long)offset;
  cmp.file_byte = offset < expected_size ? expected[offset] : -1;
  cmp.remote_byte = offset < actual_size ? actual[offset] : -1;
  say_compared(o, path, &cmp, t.seconds);
  free(expected);
  free(actual);
  return cmp.same ? 0 : EXIT_DIFFERS;
}

static int verify_configuration(struct options* o, const struct verb* v, const char* path) {
  /* Types 6 and 7 compare through the library's upload; the rest run flash_verify_configuration in
     this process. */
  if (o->type == 6 || o->type == 7) return verify_configuration_by_upload(o, v, path);
  return verify_in_process(o, v, call_verify_configuration, path, "configuration", -1);
}

static int cmd_verify(struct options* o, const char* path) {
  /* Writes nothing and starts from the application, so its failure advice offers no repair. */
  static const struct verb v = {"verify", WRITES_NOTHING, 0};
  /* Negative when the file cannot be read, with errno set; otherwise a nonzero result picks the
     firmware path. */
  const int records = firmware_file_looks_like_records(path);
  if (records < 0) {
    fprintf(stderr, "qortool: verify: cannot read %s: %s\n", path, strerror(errno));
    return 1;
  }
  return records ? verify_firmware(o, &v, path) : verify_configuration(o, &v, path);
}

/* Prints a text the remote or its boot loader sent, lines ended LF. */
static void say_text(const struct options* o, const char* verb, const char* name, const char* text,
                     double seconds) {
  if (o->json) {
    json_begin(verb, 1);
    json_number("error_code", 0);
    json_string("error", "");
    json_string(name, text);
    json_seconds(seconds);
    json_end();
    return;
  }
  /* CRs are dropped, so "v1.2\r\n" prints as "v1.2\n". */
  for (const char* p = text; *p; ++p) {
    if (*p != '\r') putchar(*p);
  }
  const size_t n = strlen(text);
  /* A newline is added when the text is empty or ends in neither LF nor CR: "ok" prints "ok\n". */
  if (n == 0 || (text[n - 1] != '\n' && text[n - 1] != '\r')) putchar('\n');
}

static int cmd_text(struct options* o, const struct verb* v, int (*fn)(void*), const char* name,
                    unsigned timeout_ms) {
  /* Static, so the buffer stays off the stack; it is emptied on each call so that an unfilled
     reply prints as empty. */
  static char text[TEXT_SIZE];
  text[0] = '\0';
  struct call c = {.o = o, .text = text, .timeout_ms = timeout_ms};
  struct transfer t;
  if (!run(o, v, fn, &c, NULL, NULL, &t)) return report_failure(o, v, NULL, 0, t.seconds);
  say_text(o, v->name, name, text, t.seconds);
  return 0;
}

/* Matches the command and its argument count; it returns -1 for none of them, including a known
   name with the wrong count. */
int run_transfer_command(struct options* o, const char* command, char** args, int nargs) {
  static const struct verb download_cf = {"download-cf", WRITES_CONFIGURATION, 0};
  static const struct verb repair_cf = {"repair-cf", WRITES_CONFIGURATION, 1};
  static const struct verb download_fw = {"download-fw", WRITES_FIRMWARE, 0};
  static const struct verb repair_fw = {"repair-fw", WRITES_FIRMWARE, 1};
  static const struct verb upload_cf = {"upload-cf", WRITES_NOTHING, 0};
  static const struct verb write_range = {"write", WRITES_RANGE, 0};
  static const struct verb read_range = {"read", WRITES_NOTHING, 0};
  static const struct verb catch_boot = {"catch-boot", WRITES_NOTHING, 1};
  /* With a file, catch-boot counts as writing firmware, so its failure and stop advice offer
     repair-fw. */
  static const struct verb catch_boot_file = {"catch-boot", WRITES_FIRMWARE, 1};
  static const struct verb boot_info = {"boot-info", WRITES_NOTHING, 1};
  static const struct verb reboot = {"reboot", WRITES_NOTHING, 1};
  static const struct verb wait_start = {"wait-start", WRITES_NOTHING, 0};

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
    if (!parse_address("write", args[0], &address)) return 2;
    if (refuse_without_hid(o, "write", "writing at an address")) return 2;
    /* Only in plain, non-quiet mode; the user must press reset while the call runs. */
    if (!o->quiet && !o->json) {
      fprintf(stderr,
              "qortool: write: the library sends no hand-over: once the remote has answered, press its reset "
              "button so that its boot loader takes the data\n");
    }
    struct call c = {.o = o, .path = args[1], .address = address};
    struct transfer t;
    if (!run(o, &write_range, call_write_range, &c, args[1], NULL, &t)) {
      return report_failure(o, &write_range, args[1], address, t.seconds);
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
    /* The length must lie from 1 to MAX_READ_BACK, so the cast below keeps it whole. */
    if (!parse_long_long(args[1], 1, MAX_READ_BACK, &length)) {
      fprintf(stderr, "qortool: read wants a length from 1 to %u bytes, got '%s'\n", MAX_READ_BACK, args[1]);
      return 2;
    }
    if (refuse_without_hid(o, "read", "reading at an address")) return 2;
    return cmd_read_into(o, &read_range, call_read_range, args[2], address, (unsigned)length);
  }
  if (strcmp(command, "catch-boot") == 0 && nargs <= 1) {
    const struct verb* v = nargs == 1 ? &catch_boot_file : &catch_boot;
    struct call c = {.o = o, .path = nargs == 1 ? args[0] : NULL};
    struct transfer t;
    /* Without a file the verb writes nothing, so a stop then offers no repair. */
    if (!run(o, v, call_catch_boot, &c, c.path, NULL, &t)) return report_failure(o, v, c.path, 0, t.seconds);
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
    if (!run(o, &reboot, call_reboot, &c, NULL, NULL, &t))
      return report_failure(o, &reboot, NULL, 0, t.seconds);
    /* Types 6 and 7 are restarted by their boot loader; for the other types the message says there
       was nothing to do. */
    say_done(o, "reboot",
             o->type == 6 || o->type == 7
                 ? "the boot loader restarts the application"
                 : "nothing to do: these remotes restart from their boot loader by themselves",
             -1, t.seconds);
    return 0;
  }
  if (strcmp(command, "wait-start") == 0 && nargs <= 1) {
    long long ms = DEFAULT_WAIT_START_MS;
    /* 1 to 3600000 ms, so the cast below keeps the value whole. */
    if (nargs == 1 && !parse_long_long(args[0], 1, 3600000, &ms)) {
      fprintf(stderr, "qortool: wait-start wants milliseconds from 1 to 3600000, got '%s'\n", args[0]);
      return 2;
    }
    return cmd_text(o, &wait_start, call_wait_start, "message", (unsigned)ms);
  }
  return -1;
}
