// Any file may end in bytes that look like a package trailer. The reader
// must refuse what does not hold together and, for what it accepts, extract
// exactly the selected entries' bytes and leave no temporary file behind.
#include <dirent.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "updater/package/CPackageTable.h"
#include "updater/package/CUpdatePackage.h"

namespace {

// The input lives in a memfd, and its /proc/self/fd path lets path-based readers open it without
// touching disk; g_tempDir is a private directory named in TMPDIR, so the per-run file counts see
// only what this process made there.
int g_file = -1;
std::string g_path;
std::string g_tempDir;

void Check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "package_trailer_fuzz: %s\n", what);
    std::abort();
  }
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  Check(static_cast<bool>(in), "an extracted file cannot be read");
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An unreadable directory counts as zero, and "." and ".." are never counted.
std::size_t FilesIn(const std::string& dir) {
  std::size_t count = 0;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") ++count;
    }
    ::closedir(d);
  }
  return count;
}

// With no entry for a kind, its extracted file must be empty; otherwise it must equal the input
// bytes [offset, offset + size), which lie inside the input because each entry was checked to end
// at or before TableStart.
void CheckExtracted(const std::string& file, const std::optional<PackageEntry>& entry, const uint8_t* data) {
  const std::string bytes = ReadAll(file);
  if (!entry) {
    Check(bytes.empty(), "a kind without a matching entry extracted bytes");
    return;
  }
  Check(bytes == std::string(reinterpret_cast<const char*>(data) + entry->offset, entry->size),
        "extracted bytes differ from the entry's data");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_file = ::memfd_create("package", MFD_CLOEXEC);
  Check(g_file >= 0, "memfd_create failed");
  g_path = "/proc/self/fd/" + std::to_string(g_file);
  char pattern[] = "/tmp/package-fuzz-XXXXXX";
  Check(::mkdtemp(pattern) != nullptr, "mkdtemp failed");
  g_tempDir = pattern;
  ::setenv("TMPDIR", g_tempDir.c_str(), 1);
  // rmdir only removes an empty directory, which the checks after each run demand.
  std::atexit([] { ::rmdir(g_tempDir.c_str()); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Check(::ftruncate(g_file, 0) == 0, "ftruncate failed");
  // An empty input skips pwrite, since ftruncate has already left the memfd empty.
  Check(size == 0 || ::pwrite(g_file, data, size, 0) == static_cast<ssize_t>(size), "pwrite failed");

  CPackageFile file;
  Check(file.Open(g_path), "the input cannot be opened");
  CPackageTable table;
  if (!table.Read(file)) {
    Check(!table.Error().empty() && table.Entries().empty(), "a refused table without a reason");
    CUpdatePackage package;
    Check(!package.FindPackageEntries("", g_path), "a refused table found entries");
    Check(FilesIn(g_tempDir) == 0, "a refused table left files");
    return 0;
  }
  const std::uint64_t count = table.Count();
  // An accepted trailer holds at least one 72-byte entry plus 4 bytes and ends the file exactly;
  // for example, 2 entries with TableStart 100 need size 248.
  Check(count >= 1 && table.TableStart() + count * 72 + 4 == size, "the table does not fill the trailer");
  for (const PackageEntry& e : table.Entries()) {
    // Widening to 64 bits keeps offset + size from wrapping.
    Check(std::uint64_t{e.offset} + e.size <= table.TableStart(), "accepted data outside the file");
  }

  // The product: the empty name, or a piece of one entry's model list.
  std::string product;
  // Byte 0 picks an entry (count is at least 1), and byte 1 gives both the start in its model list
  // and a length of 0 to 6; with models "ABCDEFGH" and byte 1 equal to 10, start is 2 and the
  // product is "CDE".
  if (size >= 2) {
    const std::string models = table.Entries()[data[0] % count].Models();
    const std::size_t start = models.empty() ? 0 : data[1] % models.size();
    product = models.substr(start, data[1] % 7);
  }
  const PackageSelection selection = table.Select(product);
  {
    // The package lives only inside this block, so the check after it requires that no temporary
    // file outlives the package.
    CUpdatePackage package;
    Check(package.FindPackageEntries(product, g_path) == selection.matched,
          "found differs from the selection");
    if (selection.matched) {
      CheckExtracted(package.FirmwareFile(), selection.firmware, data);
      CheckExtracted(package.ConfigFile(), selection.config, data);
      Check(FilesIn(g_tempDir) == 2, "not exactly two temporary files");
    } else {
      Check(FilesIn(g_tempDir) == 0, "no match left files");
    }
  }
  Check(FilesIn(g_tempDir) == 0, "temporary files outlived the package");
  return 0;
}
