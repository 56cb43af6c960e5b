/*
 * Holds the help text of qorimage as one string. The string is built on the first call and
 * returned by reference, so callers print it without building it again. It describes the commands,
 * the options, how line ends are read and written, and the exit statuses 0, 1 and 2.
 */
#include "tools/qorimage/Usage.h"

namespace qorimage {

// A function-local static is initialized once, even when several threads call this at once, and it
// lives until exit.
const std::string& UsageText() {
  // Adjacent literals join at compile time into one text, with each line ending in \n.
  static const std::string text =
      "Usage: qorimage info FILE [--from FMT] [--address A] [--strict] [--json]\n"
      "       qorimage convert IN OUT --to FMT [--from FMT] [--address A] [--strict]\n"
      "       qorimage --help | --version\n"
      "\n"
      "Inspects and converts firmware image files the way the QORCOM library reads\n"
      "and writes them: Intel hex, Motorola S-records and raw binary.\n"
      "\n"
      "Commands:\n"
      "  info FILE          print the format, each block's address range and length,\n"
      "                     the total size, the first and last address, and the\n"
      "                     CRC-16 in the normal and the reflected variant of the\n"
      "                     bytes from the first address up to, not including, the\n"
      "                     last mapped byte (unmapped bytes count as 0xFF)\n"
      "  convert IN OUT     write the image held in IN to OUT in the format of --to;\n"
      "                     OUT is replaced only when the whole file was written\n"
      "                     (through a symbolic link, its target is; a device or\n"
      "                     pipe such as /dev/stdout is written to)\n"
      "\n"
      "Options:\n"
      "      --to FMT       output format: hex (Intel hex), srec (S-records) or bin\n"
      "                     (binary from the first to the last address, 0xFF in gaps)\n"
      "      --from FMT     input format: hex, srec or bin; by default a file\n"
      "                     starting with ':' is Intel hex, one starting with 'S' is\n"
      "                     S-records, anything else needs --from bin\n"
      "      --address A    load address of binary input (decimal or 0x hex, default\n"
      "                     0); implies --from bin\n"
      "      --strict       refuse what the library's loader refuses, such as lines\n"
      "                     that end in a single LF, instead of reading such a file\n"
      "                     with CR LF line ends\n"
      "      --json         info: print the result as one JSON object\n"
      "  -h, --help         print this help and exit\n"
      "  -V, --version      print the version and exit\n"
      "\n"
      "The library's loader accepts only text files whose lines end in two\n"
      "characters (CR LF). Many Linux tools write a single LF; qorimage reads such\n"
      "files all the same and says so, and every text file it writes ends its lines\n"
      "in CR LF, so `qorimage convert` turns a refused file into one the library\n"
      "loads.\n"
      "\n"
      "Exit status: 0 on success, 1 when a file cannot be read, loaded or written,\n"
      "2 for a wrong command line.\n";
  // The reference stays valid for the whole run because the string is static.
  return text;
}

}  // namespace qorimage
