// A program that reads the package appended to its own file, the way the
// updater does, to show that a packed program still runs and finds its
// package through /proc/self/exe.
//   pack_probe                    prints "pack-probe running"
//   pack_probe PRODUCT OUTDIR     extracts PRODUCT's entries, copies them to
//                                 OUTDIR/firmware and OUTDIR/config and prints
//                                 the versions; exit 3 when nothing matches
#include <cstdio>
#include <filesystem>

#include "updater/package/CUpdatePackage.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::puts("pack-probe running");
    return 0;
  }
  CUpdatePackage package;
  if (!package.FindPackageEntries(argv[1])) {
    std::puts("no entry");
    return 3;
  }
  namespace fs = std::filesystem;
  fs::copy_file(package.FirmwareFile(), fs::path(argv[2]) / "firmware");
  fs::copy_file(package.ConfigFile(), fs::path(argv[2]) / "config");
  std::printf("count %d\nfirmware %s\nlimit %s\nconfig %s\n", package.EntryCount(),
              package.NewVersion().c_str(), package.VersionLimit().c_str(), package.ConfigVersion().c_str());
  return 0;
}
