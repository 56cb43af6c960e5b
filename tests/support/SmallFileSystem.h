// Runs a command with a small file system mounted on a directory, so that a
// test can watch a program run out of space on a real file system.
//
// The tmpfs is mounted in a mount namespace of the command's own (unshare;
// inside a user namespace, so that no privileges are needed where the kernel
// allows one): nothing outside sees it, and it goes with the command. What
// the directory holds when the command has finished is listed before it goes.
//
//   SmallFileSystemRun run = RunOnSmallFileSystem(dir, 16, {"sh", "-c", "..."});
//   if (!run.mounted) GTEST_SKIP() << run.why;
//   run.result.exitCode, run.result.err, run.listing ("name size\n" sorted)
#pragma once

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "RunCommand.h"

namespace qor::test {

struct SmallFileSystemRun {
  bool mounted = false;
  std::string why;       // when not mounted
  CommandResult result;  // of the command
  std::string listing;   // "path size\n" for everything in the directory, sorted
};

// Mounts a tmpfs of `kib` KiB on `dir` (which must exist), runs `args` and
// lists `dir`. `listingFile` (outside `dir`) carries the listing out.
inline SmallFileSystemRun RunOnSmallFileSystem(const std::string& dir, int kib,
                                               const std::vector<std::string>& args,
                                               const std::string& listingFile) {
  static const char kScript[] =
      "dir=$1; size=$2; listing=$3; shift 3\n"
      "mount -t tmpfs -o size=${size}k tmpfs \"$dir\" 2>/dev/null || exit 125\n"
      "\"$@\"; rc=$?\n"
      "(cd \"$dir\" && find . -mindepth 1 -printf '%P %s\\n' | LC_ALL=C sort) > \"$listing\"\n"
      "exit $rc\n";
  std::vector<std::string> command = {
      "unshare", "--user", "--map-root-user",   "--mount",  "sh", "-c", kScript,
      "sh",      dir,      std::to_string(kib), listingFile};
  command.insert(command.end(), args.begin(), args.end());
  SmallFileSystemRun run;
  std::remove(listingFile.c_str());
  run.result = RunCommand(command);
  // The listing is written only where the script ran and mounted.
  std::ifstream in(listingFile);
  if (!in) {
    run.why =
        "no small file system can be mounted here (unshare and mount in a user namespace): " + run.result.err;
    return run;
  }
  run.mounted = true;
  run.listing.assign(std::istreambuf_iterator<char>(in), {});
  return run;
}

}  // namespace qor::test
