/* output.c - see output.h. */
#include "output.h"

#include <stdio.h>
#include <string.h>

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

void json_begin(const char* verb, int ok) {
  printf("{\"verb\": \"%s\", \"ok\": %s", verb, ok ? "true" : "false");
}
void json_string(const char* name, const char* value) {
  printf(", \"%s\": ", name);
  print_json_string(value);
}
void json_number(const char* name, long long value) {
  printf(", \"%s\": %lld", name, value);
}
void json_null(const char* name) {
  printf(", \"%s\": null", name);
}
void json_bool(const char* name, int value) {
  printf(", \"%s\": %s", name, value ? "true" : "false");
}
void json_seconds(double seconds) {
  printf(", \"seconds\": %.3f", seconds);
}
void json_end(void) {
  printf("}\n");
}

void print_reply(const char* label, const char* reply) {
  if (label) printf("%s:\n", label);
  for (const char* p = reply; *p; ++p) {
    if (*p != '\r') putchar(*p);
  }
  if (*reply && reply[strlen(reply) - 1] != '\n' && reply[strlen(reply) - 1] != '\r') putchar('\n');
}
