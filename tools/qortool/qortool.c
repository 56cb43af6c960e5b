/*
 * qortool - talk to a touchscreen remote through libqorcom from a shell.
 *
 * Plain C over the exports of qorcom.h; it links the library's layers
 * rather than libqorcom.so (see CMakeLists.txt). The example of the public
 * interface alone is examples/remote_info.c.
 *
 * main reads the options and hands the command to the query commands or the
 * transfer commands.
 */
#include <stdio.h>

#include "options.h"
#include "query_commands.h"
#include "transfer_commands.h"

int main(int argc, char** argv) {
  struct options o;
  int first = 0;
  const int status = parse_options(argc, argv, &o, &first);
  if (status >= 0) return status;
  const char* command = argv[first];
  char** args = argv + first + 1;
  const int nargs = argc - first - 1;
  int result = run_query_command(&o, command, args, nargs);
  if (result < 0) result = run_transfer_command(&o, command, args, nargs);
  if (result >= 0) return result;
  fprintf(stderr, "qortool: unknown command or wrong arguments: %s. Try 'qortool --help'.\n", command);
  return 2;
}
