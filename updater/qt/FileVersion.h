// The updater's own file version: written into the program by the build as
// an ELF note, read back from the program file at run time for the about box.
//
// The note (section ".note.flashkeel.version", owner "Flashkeel", type 1)
// carries a fixed version record: a signature, the record's own version and
// the file version as two 32-bit words, major << 16 | minor and
// build << 16 | revision. A record without the signature is not a version.
// `readelf -n flashkeel` shows it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct FileVersion {
  std::uint16_t major = 0;
  std::uint16_t minor = 0;
  std::uint16_t build = 0;
  std::uint16_t revision = 0;

  bool operator==(const FileVersion&) const = default;
};

// The note's owner name, type and the record's signature.
inline constexpr const char* kFileVersionNoteOwner = "Flashkeel";
inline constexpr std::uint32_t kFileVersionNoteType = 1;
inline constexpr std::uint32_t kFileVersionSignature = 0xFEEF04BDu;

// Reads the version note of the 64-bit little-endian ELF file at `path`
// (the running program: "/proc/self/exe"). Nothing when the file can't be
// read, is no such ELF file, carries no note with a signed record, or any
// offset or size in it points outside the file. Data appended after the ELF
// image (the update package) does not matter.
std::optional<FileVersion> ReadFileVersion(const std::string& path);

// "%s %d.%d.%d" with `name` and major, minor and build of `version`; 0.0.0
// when there is none.
std::string NameAndVersion(const std::string& name, const std::optional<FileVersion>& version);
