/* verify_command.c - see verify_command.h. */
#include "verify_command.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "device_model.h"
#include "files.h"
#include "flash_verify.h"
#include "output.h"
#include "transfer_call.h"

/* Implements the verify verb, which compares a file with a remote's flash and writes nothing to
   it. cmd_verify checks the input file and asks firmware_file_looks_like_records whether it is
   firmware or configuration, then takes one of two paths. Firmware, and configuration on models
   not linked by a USB pipe, go through verify_in_process: run_call runs a flash_verify_* call
   through the call_verify_* adapters, and the resulting flash_verify_result becomes a struct
   comparison. Configuration on USB-pipe models is uploaded into a scratch file by call_upload_cf
   and compared here byte by byte. Both paths end in say_compared, which prints JSON or text, and
   both return 0 for a match and EXIT_DIFFERS for a difference. */
static int call_verify_firmware(void* c) {
  const struct call* x = c;
  /* This adapter has the void* shape that run_call expects. The verdict lands in x->result, which
     verify_in_process reads after run_call returns. */
  return flash_verify_firmware(x->path, x->o->port, x->o->type, x->result);
}
static int call_verify_configuration(void* c) {
  const struct call* x = c;
  return flash_verify_configuration(x->path, x->o->port, x->o->type, x->result);
}

/* What a comparison found, for the report. */
struct comparison {
  const char* kind;   /* "firmware" or "configuration" */
  const char* method; /* "checksum" or "read-back" */
  int same;
  long long bytes;
  long long first;  /* the first differing address, -1 when unknown */
  long long offset; /* its offset in the file or the area, -1 when unknown */
  int file_byte;    /* -1: the file ends there */
  int remote_byte;  /* -1: the remote's content ends there */
  /* When set, both checksums are reported, in JSON and in text. */
  int checksum_asked;
  unsigned remote_checksum, file_checksum;
  int differs_outside; /* the checksum differed, the file's bytes did not */
  int left;            /* enum flash_verify_left; 0 when the library's upload ran */
};

/* Gives the JSON "remote" value. Zero and any unlisted value give NULL, so the key is left out, as
   it is after the upload path, which leaves left at 0. */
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
  /* In JSON an unknown first_difference is written as null, which the upload path always produces,
     and an unknown offset is left out. The note on the remote's state is never written in JSON,
     because this branch returns before it. */
  if (o->json) {
    json_begin_ok("verify");
    json_string("kind", c->kind);
    json_string("method", c->method);
    json_bool("same", c->same);
    json_number("bytes", c->bytes);
    if (c->checksum_asked) {
      json_number("remote_checksum", c->remote_checksum);
      json_number("file_checksum", c->file_checksum);
    }
    if (!c->same) {
      if (c->first >= 0) {
        json_number("first_difference", c->first);
      } else {
        json_null("first_difference");
      }
      if (c->offset >= 0) json_number("offset", c->offset);
    }
    if (left_name(c->left) != NULL) json_string("remote", left_name(c->left));
    json_seconds(seconds);
    json_end();
    return;
  }
  /* The checksum wording is used only when the checksum was asked and agreed. If it differed only
     outside the file's bytes, the read-back wording is used and says so. */
  if (c->same && c->checksum_asked && !c->differs_outside) {
    printf("%s matches the remote's %s (%lld bytes, boot loader's checksum 0x%04X, %.1f s)\n", file, c->kind,
           c->bytes, c->remote_checksum, seconds);
  } else if (c->same) {
    printf("%s matches the remote's %s (%lld bytes compared by read-back%s, %.1f s)\n", file, c->kind,
           c->bytes, c->differs_outside ? "; the boot loader's checksum differed only outside them" : "",
           seconds);
  } else {
    /* One branch always fills where. values and sums start empty, so they add nothing when left
       unused. */
    char where[96], values[64] = "", sums[80] = "";
    if (c->first >= 0 && c->offset >= 0) {
      snprintf(where, sizeof where, "0x%08llX (offset 0x%llX)", c->first, c->offset);
    } else if (c->first >= 0) {
      snprintf(where, sizeof where, "0x%08llX", c->first);
    } else {
      /* Without an address, the difference is given as an offset into the configuration area,
         which is how the upload path reports it. */
      snprintf(where, sizeof where, "offset 0x%llX of the configuration area", c->offset);
    }
    /* A byte of -1 means that side ended. For example, a 10-byte file whose first 10 bytes match
       12 remote bytes stops at offset 10 with file_byte -1, which gives "the file ends there". */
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
  /* quiet silences only the note on where the remote was left; the result line above is still
     printed. */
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
  /* Zeroed first, so that any field not copied below stays 0. */
  memset(c, 0, sizeof *c);
  c->kind = kind;
  c->method = r->method == FLASH_VERIFY_CHECKSUM ? "checksum" : "read-back";
  c->same = r->same;
  c->bytes = r->bytes;
  c->first = r->same ? -1 : r->first_difference;
  /* Offsets count from base. With base 0x08004000 and a difference at 0x08004010, the offset is
     0x10. A match, or a difference below base, gives -1, and the text then shows only the address. */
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
  /* Zeroed so that error_code stays 0 unless the worker sets it. That is how a worker that never
     started is told apart from one that failed. */
  memset(&r, 0, sizeof r);
  struct call c = {
      .o = o, .path = path, .address = base >= 0 ? (unsigned)base : 0, .result = &r, .job = flash_verify_job};
  struct transfer t;
  if (!run_call(o, v, fn, &c, NULL, NULL, &t)) {
    if (r.error_code == 0) return 1; /* the worker did not start; said so */
    return report_call_failure_text(o, v, path, c.address, r.error, t.seconds);
  }
  struct comparison cmp;
  /* For configuration, offsets count from r.area_address, the start of the area as the library
     reported it. */
  comparison_of(&r, kind, base >= 0 ? base : r.area_address, &cmp);
  say_compared(o, path, &cmp, t.seconds);
  return r.same ? 0 : EXIT_DIFFERS;
}

static int verify_firmware(struct options* o, const struct verb* v, const char* path) {
  /* Refused before the remote is handed to its boot loader. */
  struct firmware_image* image = load_firmware(v->name, path);
  if (image == NULL) return 1;
  /* Only the image's first address is kept, as the base for offsets, and the image is freed before
     the remote is touched. */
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
  /* The file is read whole, up to MAX_READ_BACK bytes, before the remote is contacted, so an
     unreadable file fails early. */
  if (!read_whole_file(path, MAX_READ_BACK, &expected, &expected_size)) {
    fprintf(stderr, "qortool: verify: cannot read %s: %s\n", path, strerror(errno));
    return 1;
  }
  char scratch[4200];
  if (!make_scratch_file(NULL, scratch, sizeof scratch)) {
    fprintf(stderr, "qortool: verify: cannot create a temporary file: %s\n", strerror(errno));
    free(expected);
    return 1;
  }
  struct call c = {.o = o, .path = scratch};
  struct transfer t;
  /* The upload is written to the scratch file named in c.path, and that file is unlinked on every
     way out, failure included. */
  if (!run_call(o, v, call_upload_cf, &c, NULL, scratch, &t)) {
    unlink(scratch);
    free(expected);
    return report_call_failure(o, v, path, 0, t.seconds);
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
  /* offset stops at the first differing byte or at the end of the shorter buffer. same needs both
     buffers to end there, so an equal prefix of unequal length still differs. */
  size_t offset = 0;
  while (offset < expected_size && offset < actual_size && expected[offset] == actual[offset]) ++offset;
  /* bytes is the file's size, even when the remote's content is longer. first stays -1 because
     this path knows no address. */
  struct comparison cmp = {.kind = "configuration", .method = "read-back", .bytes = (long long)expected_size};
  cmp.same = offset == expected_size && offset == actual_size;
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
  /* The model's link decides the path: USB-pipe models are compared by upload, all others in
     process. */
  if (device_model_link(o->type) == DEVICE_LINK_USB_PIPE) return verify_configuration_by_upload(o, v, path);
  return verify_in_process(o, v, call_verify_configuration, path, "configuration", -1);
}

int cmd_verify(struct options* o, const char* path) {
  static const struct verb v = {"verify", WRITES_NOTHING, 0, 0};
  /* An empty configuration is compared too: the remote's differs. */
  if (!check_input_file(v.name, path, 1, NULL)) return 1;
  /* A negative value means the file could not be read, and errno then holds the reason. */
  const int records = firmware_file_looks_like_records(path);
  if (records < 0) {
    fprintf(stderr, "qortool: verify: cannot read %s: %s\n", path, strerror(errno));
    return 1;
  }
  return records ? verify_firmware(o, &v, path) : verify_configuration(o, &v, path);
}
