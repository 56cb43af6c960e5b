/*
 * output.h - what qortool prints on stdout for every command: its JSON
 * objects, written through one writer so that every string in them is
 * escaped the same way, and the remote's replies as text lines.
 */
#ifndef QORTOOL_OUTPUT_H
#define QORTOOL_OUTPUT_H

/* One JSON object on one line: json_begin, the fields, json_end. */
void json_begin(const char* verb, int ok);
void json_string(const char* name, const char* value);
void json_number(const char* name, long long value);
void json_null(const char* name);
void json_bool(const char* name, int value);
void json_seconds(double seconds);
void json_end(void);

/* `s` as a JSON string, quoted and escaped. */
void print_json_string(const char* s);

/* A reply of the remote (lines ended LF CR) as ordinary lines, under
 * "label:" unless it is NULL. */
void print_reply(const char* label, const char* reply);

#endif
