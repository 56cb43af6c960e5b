/* output.c - see output.h. */
#include "output.h"

#include <stdio.h>
#include <string.h>

/* The one escaping of qortool's JSON: quote and backslash escaped, control
 * bytes as \u00XX, every other byte as it is (so a byte above 0x7F in a
 * remote's reply stays what it was, valid UTF-8 or not). */
static void json_escaped(const char* s) {
  for (const unsigned char* p = (const unsigned char*)s; *p; ++p) {
    if (*p == '"' || *p == '\\') {
      printf("\\%c", *p);
    } else if (*p < 0x20) {
      printf("\\u%04x", *p);
    } else {
      putchar(*p);
    }
  }
}

static void json_quoted(const char* s) {
  putchar('"');
  json_escaped(s);
  putchar('"');
}

/* ", NAME: " before a field's value. */
static void json_name(const char* name) {
  fputs(", ", stdout);
  json_quoted(name);
  fputs(": ", stdout);
}

void json_begin(const char* verb, int ok, int error_code, const char* error) {
  /* The first field is written without json_name, whose leading comma may only follow an earlier
     field; every object begins here and closes with json_end. */
  fputs("{", stdout);
  json_quoted("verb");
  fputs(": ", stdout);
  json_quoted(verb);
  json_bool("ok", ok);
  /* A negative error_code means there is no code to give, so it becomes null. */
  if (error_code >= 0) {
    json_number("error_code", error_code);
  } else {
    json_null("error_code");
  }
  json_string("error", error);
}
void json_begin_ok(const char* verb) {
  json_begin(verb, 1, 0, "");
}
void json_string(const char* name, const char* value) {
  json_name(name);
  json_quoted(value);
}
void json_number(const char* name, long long value) {
  json_name(name);
  printf("%lld", value);
}
void json_null(const char* name) {
  json_name(name);
  fputs("null", stdout);
}
void json_bool(const char* name, int value) {
  json_name(name);
  fputs(value ? "true" : "false", stdout);
}
void json_seconds(double seconds) {
  json_name("seconds");
  printf("%.3f", seconds);
}
void json_end(void) {
  fputs("}\n", stdout);
}

static int said(const char* hint) {
  return hint != NULL && *hint != '\0';
}

/* Text goes to stderr, with each non-empty hint on its own line; JSON goes to stdout as one
   object. Either way 1 is returned, the failure exit status. */
int report_failure(const struct options* o, const struct failure* f) {
  const size_t count = sizeof f->hints / sizeof f->hints[0];
  if (!o->json) {
    fprintf(stderr, "qortool: %s failed: %s\n", f->operation != NULL ? f->operation : f->verb, f->error);
    for (size_t i = 0; i < count; ++i) {
      if (said(f->hints[i])) fprintf(stderr, "qortool: hint: %s\n", f->hints[i]);
    }
    return 1;
  }
  json_begin(f->verb, 0, f->error_code, f->error);
  int lines = 0;
  for (size_t i = 0; i < count; ++i) {
    if (!said(f->hints[i])) continue;
    /* Non-empty hints join into one JSON string with an escaped newline between them: hints "a",
       "" and "b" give "hint": "a\nb". */
    if (lines++ == 0) {
      json_name("hint");
      putchar('"');
    } else {
      json_escaped("\n");
    }
    json_escaped(f->hints[i]);
  }
  if (lines > 0) putchar('"');
  /* operation appears only when it differs from verb, and a negative seconds is left out. */
  if (f->operation != NULL && strcmp(f->operation, f->verb) != 0) json_string("operation", f->operation);
  if (f->seconds >= 0) json_seconds(f->seconds);
  json_end();
  return 1;
}

/* CR bytes are dropped, so "OK\r\n" prints as "OK\n". */
void print_reply(const char* label, const char* reply) {
  if (label) printf("%s:\n", label);
  for (const char* p = reply; *p; ++p) {
    if (*p != '\r') putchar(*p);
  }
  if (*reply && reply[strlen(reply) - 1] != '\n' && reply[strlen(reply) - 1] != '\r') putchar('\n');
}
