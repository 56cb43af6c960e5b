/*
 * Builds OUT in a staging file: the program copied whole, each entry's file after it, then the
 * serialized table and a four-byte count. Offsets are fixed before any copying, starting at the
 * program's size, and AppendFile checks that every source still has the size those offsets were
 * based on. The staged file is then read back with CPackageTable and compared with the table built
 * here, and only then does OutputFile::Commit give it OUT's name.
 */
#include "CPackageWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/UniqueFd.h"
#include "platform/WriteAll.h"
#include "tools/support/OutputFile.h"
#include "updater/package/CPackageFile.h"
#include "updater/package/CPackageTable.h"

namespace {

// Appends the whole of `path` to `out`; it must still hold `expectedSize`
// bytes, the size the entry was checked with.
bool AppendFile(qor::tools::OutputFile& out, const std::string& path, std::uint64_t expectedSize,
                std::string& error) {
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
    if (const int errnum = qor::platform::WriteAll(out.fd(), buffer, static_cast<std::size_t>(n));
        errnum != 0) {
      error = out.WriteError(errnum);
      return false;
    }
    copied += static_cast<std::uint64_t>(n);
  }
  // A source that grew or shrank since its size was taken would shift every later entry's data
  // away from its table offset, so the write fails.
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
  // A successful Read means IN already ends in a valid table; appending a second one is refused.
  if (existing.Read(program)) {
    error = inPath + ": already carries a package of " + std::to_string(existing.Count()) +
            " entries, expected a program without one";
    return false;
  }

  // Data regions follow the program in the order of the entries.
  std::vector<PackageEntry> table;
  // Offsets run on from the program's end: a 1000-byte program with entries of 500 and 300 bytes
  // gives offsets 1000 and 1500, the data ending at 1800.
  std::uint64_t position = program.Size();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Table offsets are 32 bits, so data ending past 4294967295 is refused before anything is
    // written; the sum is done in 64 bits.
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
  qor::tools::OutputFile out(outPath);
  // OUT gets the program's permission bits, but without setuid and setgid.
  if (!out.Open(programStat.st_mode & 07777 & ~mode_t{S_ISUID | S_ISGID})) {
    error = out.Error();
    return false;
  }

  if (!AppendFile(out, inPath, program.Size(), error)) return false;
  for (const EntryFields& entry : entries) {
    if (!AppendFile(out, entry.file, entry.fileSize, error)) return false;
  }
  std::vector<std::uint8_t> trailer;
  for (const PackageEntry& entry : table) {
    const auto bytes = entry.ToBytes();
    trailer.insert(trailer.end(), bytes.begin(), bytes.end());
  }
  const std::uint32_t count = static_cast<std::uint32_t>(table.size());
  // The count is stored low byte first: 2 entries give the bytes 02 00 00 00.
  for (int i = 0; i < 4; ++i) trailer.push_back(static_cast<std::uint8_t>(count >> (8 * i)));
  if (const int errnum = qor::platform::WriteAll(out.fd(), trailer.data(), trailer.size()); errnum != 0) {
    error = out.WriteError(errnum);
    return false;
  }

  // Read back with the updater's own reader before OUT gets it.
  CPackageFile written;
  CPackageTable check;
  // The staging path is read, not OUT, which still holds its old content at this point.
  if (!written.Open(out.StagingPath(), &error)) return false;
  if (!check.Read(written)) {
    error = outPath + ": the package written does not read back: " + check.Error();
    return false;
  }
  // Reading back must give the very entries written, field by field; a valid but different table
  // also fails.
  if (check.Entries() != table) {
    error = outPath + ": the table written reads back different";
    return false;
  }
  // Every return before this one leaves OUT as it was.
  if (!out.Commit()) {
    error = out.Error();
    return false;
  }
  return true;
}
