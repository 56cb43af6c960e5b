#include "CPackageWriter.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "updater/CPackageFile.h"
#include "updater/CPackageTable.h"
#include "updater/UniqueFd.h"

namespace {

bool WriteAll(int fd, const void* data, std::size_t count) {
  const char* p = static_cast<const char*>(data);
  while (count > 0) {
    const ssize_t n = ::write(fd, p, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

// Appends the whole of `path` to `fd`; it must still hold `expectedSize`
// bytes, the size the entry was checked with.
bool AppendFile(int fd, const std::string& path, std::uint64_t expectedSize, std::string& error) {
  UniqueFd in(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.IsOpen()) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  std::uint64_t copied = 0;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(in.Get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = path + ": " + std::strerror(errno);
      return false;
    }
    if (n == 0) break;
    if (!WriteAll(fd, buffer, static_cast<std::size_t>(n))) {
      error = std::string("write failed: ") + std::strerror(errno);
      return false;
    }
    copied += static_cast<std::uint64_t>(n);
  }
  if (copied != expectedSize) {
    error = path + ": changed while packing, expected " + std::to_string(expectedSize) + " bytes, got " +
            std::to_string(copied);
    return false;
  }
  return true;
}

}  // namespace

bool CPackageWriter::Write(const std::string& inPath, const std::string& outPath,
                           const std::vector<EntryFields>& entries, std::string& error) {
  CPackageFile program;
  if (!program.Open(inPath, &error)) return false;
  CPackageTable existing;
  if (existing.Read(program)) {
    error = inPath + ": already carries a package of " + std::to_string(existing.Count()) +
            " entries, expected a program without one";
    return false;
  }

  // Data regions follow the program in the order of the entries.
  std::vector<PackageEntry> table;
  std::uint64_t position = program.Size();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (position + entries[i].fileSize > 0xffffffffu) {
      error = "--entry " + std::to_string(i + 1) + ": data would end at offset " +
              std::to_string(position + entries[i].fileSize) + ", expected at most 4294967295";
      return false;
    }
    table.push_back(entries[i].ToEntry(static_cast<std::uint32_t>(position)));
    position += entries[i].fileSize;
  }

  struct stat programStat {};
  if (::stat(inPath.c_str(), &programStat) != 0) {
    error = inPath + ": " + std::strerror(errno);
    return false;
  }
  const std::filesystem::path out(outPath);
  const std::filesystem::path dir = out.has_parent_path() ? out.parent_path() : std::filesystem::path(".");
  std::string tempName = (dir / ("." + out.filename().string() + ".XXXXXX")).string();
  UniqueFd fd(::mkostemp(tempName.data(), O_CLOEXEC));
  if (!fd.IsOpen()) {
    error = dir.string() + ": cannot create a file: " + std::strerror(errno);
    return false;
  }
  auto fail = [&](std::string why) {
    error = std::move(why);
    ::unlink(tempName.c_str());
    return false;
  };

  if (::fchmod(fd.Get(), programStat.st_mode & 07777 & ~mode_t{S_ISUID | S_ISGID}) != 0) {
    return fail(tempName + ": " + std::strerror(errno));
  }
  if (!AppendFile(fd.Get(), inPath, program.Size(), error)) return fail(error);
  for (const EntryFields& entry : entries) {
    if (!AppendFile(fd.Get(), entry.file, entry.fileSize, error)) return fail(error);
  }
  for (const PackageEntry& entry : table) {
    const auto bytes = entry.ToBytes();
    if (!WriteAll(fd.Get(), bytes.data(), bytes.size())) {
      return fail(tempName + ": write failed: " + std::strerror(errno));
    }
  }
  const std::uint32_t count = static_cast<std::uint32_t>(table.size());
  const unsigned char countBytes[4] = {
      static_cast<unsigned char>(count), static_cast<unsigned char>(count >> 8),
      static_cast<unsigned char>(count >> 16), static_cast<unsigned char>(count >> 24)};
  if (!WriteAll(fd.Get(), countBytes, sizeof countBytes) || ::fsync(fd.Get()) != 0) {
    return fail(tempName + ": write failed: " + std::strerror(errno));
  }
  fd.Reset();

  // Read back with the updater's own reader before OUT is replaced.
  CPackageFile written;
  CPackageTable check;
  if (!written.Open(tempName, &error)) return fail(error);
  if (!check.Read(written)) return fail(tempName + ": written package does not read back: " + check.Error());
  if (check.Entries() != table) return fail(tempName + ": written table reads back different");

  if (::rename(tempName.c_str(), outPath.c_str()) != 0) {
    return fail(outPath + ": " + std::strerror(errno));
  }
  return true;
}
