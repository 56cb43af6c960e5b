/*
 * Reads a version record out of an ELF file's notes. ReadFileVersion accepts only a 64-bit
 * little-endian header, NoteAreas lists the note sections (or the note segments when no section is
 * a note), and FindInNotes walks each area's notes until one has the expected owner, type and
 * signature. Every offset and size read from the file is checked against the file size or the
 * buffer before use, and areas larger than 1 MiB are skipped. NameAndVersion turns the result into
 * one line of text.
 */
#include "updater/qt/FileVersion.h"

#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/UniqueFd.h"

namespace {

// A note area larger than this is no note of ours.
constexpr std::uint64_t kMaxNoteArea = 1u << 20;

struct Area {
  std::uint64_t offset;
  std::uint64_t size;
};

// Loops because pread may return fewer bytes than asked; a zero return (end of file) or an error
// fails the whole read, so a short file gives false instead of a partly filled buffer.
bool ReadAt(int fd, std::uint64_t offset, void* buffer, std::size_t size) {
  auto* out = static_cast<unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, out + done, size - done, static_cast<off_t>(offset + done));
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The subtraction form cannot wrap: for offset 100, size 2^64-50 and file size 200, offset + size
// would wrap to 50 and pass, while here 2^64-50 > 100 fails. The first test keeps the subtraction
// from going below zero.
bool Inside(std::uint64_t offset, std::uint64_t size, std::uint64_t fileSize) {
  return offset <= fileSize && size <= fileSize - offset;
}

std::uint32_t Le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Rounds up to a multiple of four, the padding of note names and descriptions: 10 gives 12, 12
// stays 12.
std::uint64_t Align4(std::uint64_t n) {
  return (n + 3) & ~std::uint64_t{3};
}

// The version record among the notes of one area.
std::optional<FileVersion> FindInNotes(const std::vector<unsigned char>& notes) {
  const std::string owner = kFileVersionNoteOwner;
  std::uint64_t at = 0;
  // Each note starts with a 12-byte header of name size, description size and type; fewer than 12
  // bytes left ends the walk.
  while (notes.size() - at >= 12) {
    const std::uint64_t nameSize = Le32(&notes[at]);
    const std::uint64_t descSize = Le32(&notes[at + 4]);
    const std::uint32_t type = Le32(&notes[at + 8]);
    const std::uint64_t name = at + 12;
    const std::uint64_t desc = name + Align4(nameSize);
    const std::uint64_t next = desc + Align4(descSize);
    // A note whose padded name or description runs past the area ends the search in this area,
    // since the next note's start cannot be trusted; the second test runs only when the first
    // passed, so desc is within the buffer.
    if (Align4(nameSize) > notes.size() - name || Align4(descSize) > notes.size() - desc) return std::nullopt;
    // The name size counts the terminating NUL, so the owner must match including it.
    const bool ours = type == kFileVersionNoteType && nameSize == owner.size() + 1 &&
                      std::memcmp(&notes[name], owner.c_str(), owner.size() + 1) == 0;
    // The record needs 16 bytes: signature at 0, version words at 8 and 12. Each word splits into
    // 16-bit halves, so a high word of 0x00020003 gives major 2, minor 3.
    if (ours && descSize >= 16 && Le32(&notes[desc]) == kFileVersionSignature) {
      const std::uint32_t high = Le32(&notes[desc + 8]);
      const std::uint32_t low = Le32(&notes[desc + 12]);
      return FileVersion{static_cast<std::uint16_t>(high >> 16), static_cast<std::uint16_t>(high),
                         static_cast<std::uint16_t>(low >> 16), static_cast<std::uint16_t>(low)};
    }
    at = next;
  }
  return std::nullopt;
}

// The note areas: the note sections, or the note segments of a file whose
// section headers were stripped.
std::vector<Area> NoteAreas(int fd, const Elf64_Ehdr& header, std::uint64_t fileSize) {
  std::vector<Area> areas;
  // The entry size must match the structure, or the per-index offsets would be wrong, and the
  // whole table must lie inside the file; an unreadable header ends the scan with what was found.
  if (header.e_shoff != 0 && header.e_shnum != 0 && header.e_shentsize == sizeof(Elf64_Shdr) &&
      Inside(header.e_shoff, std::uint64_t{header.e_shnum} * sizeof(Elf64_Shdr), fileSize)) {
    for (std::uint32_t i = 0; i < header.e_shnum; ++i) {
      Elf64_Shdr section{};
      if (!ReadAt(fd, header.e_shoff + std::uint64_t{i} * sizeof section, &section, sizeof section)) break;
      if (section.sh_type == SHT_NOTE) areas.push_back({section.sh_offset, section.sh_size});
    }
  }
  // Program headers are read only when no note section was found.
  if (!areas.empty()) return areas;
  if (header.e_phoff != 0 && header.e_phnum != 0 && header.e_phentsize == sizeof(Elf64_Phdr) &&
      Inside(header.e_phoff, std::uint64_t{header.e_phnum} * sizeof(Elf64_Phdr), fileSize)) {
    for (std::uint32_t i = 0; i < header.e_phnum; ++i) {
      Elf64_Phdr segment{};
      if (!ReadAt(fd, header.e_phoff + std::uint64_t{i} * sizeof segment, &segment, sizeof segment)) break;
      if (segment.p_type == PT_NOTE) areas.push_back({segment.p_offset, segment.p_filesz});
    }
  }
  return areas;
}

}  // namespace

std::optional<FileVersion> ReadFileVersion(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.Get() < 0) return std::nullopt;
  // The file size from seeking to the end bounds every later read.
  const off_t end = ::lseek(fd.Get(), 0, SEEK_END);
  if (end < 0) return std::nullopt;
  const auto fileSize = static_cast<std::uint64_t>(end);

  Elf64_Ehdr header{};
  if (fileSize < sizeof header || !ReadAt(fd.Get(), 0, &header, sizeof header)) return std::nullopt;
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
      header.e_ident[EI_DATA] != ELFDATA2LSB) {
    return std::nullopt;
  }
  for (const Area& area : NoteAreas(fd.Get(), header, fileSize)) {
    // A bad area is skipped and the next one tried; the first matching record wins.
    if (area.size == 0 || area.size > kMaxNoteArea || !Inside(area.offset, area.size, fileSize)) continue;
    std::vector<unsigned char> notes(static_cast<std::size_t>(area.size));
    if (!ReadAt(fd.Get(), area.offset, notes.data(), notes.size())) continue;
    if (auto version = FindInNotes(notes)) return version;
  }
  return std::nullopt;
}

std::string NameAndVersion(const std::string& name, const std::optional<FileVersion>& version) {
  // Without a version all fields are zero; the revision is never printed.
  const FileVersion shown = version.value_or(FileVersion{});
  const char* format = "%s %d.%d.%d";
  // The first call only measures; the string gets exactly that length and the second call writes
  // into it, the extra byte taking the NUL that std::string keeps past its end.
  const int size = std::snprintf(nullptr, 0, format, name.c_str(), shown.major, shown.minor, shown.build);
  std::string line(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  std::snprintf(line.data(), line.size() + 1, format, name.c_str(), shown.major, shown.minor, shown.build);
  return line;
}
