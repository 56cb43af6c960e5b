// The program's file version: the note the build writes into the program,
// read back from the file, and files that carry none or a damaged one.
#include <gtest/gtest.h>

#include <cstring>

#include "PackageBuilder.h"
#include "ScratchDir.h"
#include "updater/qt/FileVersion.h"

namespace {

// The version the build was configured with, with a fourth field of 0; the build is expected to
// write this into the test program itself.
const FileVersion kBuilt{QOR_VERSION_MAJOR, QOR_VERSION_MINOR, QOR_VERSION_PATCH, 0};

std::string OwnProgram() {
  // /proc/self/exe is this test binary as it is on disk (Linux).
  return ReadWholeFile("/proc/self/exe");
}

// Where the note's header starts in `program`: its owner name, padded, and
// the record's signature (put together here, so that this test's own
// constants are not found instead).
std::size_t NoteAt(const std::string& program) {
  // The pattern begins at the note's owner name, 12 bytes into the note, and holds the signature
  // at pattern offset 12, i.e. note + 24; the at < 12 check keeps the subtraction from wrapping.
  std::string owner = std::string(kFileVersionNoteOwner) + std::string(3, '\0') + std::string(4, '\0');
  PutLe32(owner, 12, kFileVersionSignature);
  const std::size_t at = program.find(owner);
  if (at == std::string::npos || at < 12) throw std::runtime_error("no version note in the test program");
  return at - 12;
}

void Put32(std::string& bytes, std::size_t at, std::uint32_t value) {
  PutLe32(bytes, at, value);
}

void Put64(std::string& bytes, std::size_t at, std::uint64_t value) {
  // Little-endian, lowest byte first, as the 64-bit ELF header fields need.
  for (int i = 0; i < 8; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

class FileVersionTest : public ::testing::Test {
 protected:
  std::optional<FileVersion> ReadFrom(const std::string& bytes) {
    const std::string path = m_dir / "program";
    WriteWholeFile(path, bytes);
    return ReadFileVersion(path);
  }

  ScratchDir m_dir;
};

TEST_F(FileVersionTest, TheBuildWritesTheVersionIntoTheProgram) {
  EXPECT_EQ(ReadFileVersion("/proc/self/exe"), kBuilt);
  // The update package appended to the program changes nothing.
  EXPECT_EQ(ReadFrom(OwnProgram() + BuildPackage("", {RawEntry("Pellam", 0, "App. 1", "NO LIMIT", "S9")})),
            kBuilt);
}

TEST_F(FileVersionTest, SectionHeadersGoneTheNoteSegmentStillHoldsIt) {
  std::string program = OwnProgram();
  // 0x28 is e_shoff in the 64-bit ELF header; pushed past the end, it leaves only the program
  // headers to lead to the note.
  Put64(program, 0x28, program.size() + 4096);  // e_shoff beyond the file
  EXPECT_EQ(ReadFrom(program), kBuilt);
}

TEST_F(FileVersionTest, DamagedOrMissingNotesReadAsNoVersion) {
  const std::string program = OwnProgram();
  const std::size_t note = NoteAt(program);
  struct Case {
    const char* name;
    std::function<void(std::string&)> damage;
  };
  const std::vector<Case> cases = {
      {"empty file", [](std::string& b) { b.clear(); }},
      {"a text file", [](std::string& b) { b = "#!/bin/sh\necho flashkeel\n"; }},
      {"cut inside the ELF header", [](std::string& b) { b.resize(40); }},
      {"cut before the note", [&](std::string& b) { b.resize(note + 8); }},
      {"32-bit class", [](std::string& b) { b[4] = 1; }},
      {"big-endian data", [](std::string& b) { b[5] = 2; }},
      {"signature wrong", [&](std::string& b) { b[note + 24] ^= 0x01; }},
      {"another owner", [&](std::string& b) { b[note + 12] = 'G'; }},
      {"another type", [&](std::string& b) { Put32(b, note + 8, 2); }},
      {"name size past the area", [&](std::string& b) { Put32(b, note, 0xFFFFFFF0u); }},
      {"record size past the area", [&](std::string& b) { Put32(b, note + 4, 0x7FFFFFFFu); }},
      {"record too short", [&](std::string& b) { Put32(b, note + 4, 8); }},
      {"section and program headers beyond the file",
       [](std::string& b) {
         // 0x20 is e_phoff: 8 bytes before the end leave no room for a program header, and e_shoff
         // lies past the end, so neither table can lead to the note.
         Put64(b, 0x20, b.size() - 8);
         Put64(b, 0x28, b.size() + 1);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string damaged = program;
    c.damage(damaged);
    // Every damaged file must read as no version, never as a wrong one.
    EXPECT_EQ(ReadFrom(damaged), std::nullopt);
  }
  EXPECT_EQ(ReadFileVersion(m_dir / "missing"), std::nullopt);
  EXPECT_EQ(ReadFileVersion(m_dir.Path()), std::nullopt) << "a folder";
}

TEST(NameAndVersionTest, ShowsMajorMinorBuild) {
  EXPECT_EQ(NameAndVersion("CorvinMax NG Firmware Updater", FileVersion{2, 3, 4, 5}),
            "CorvinMax NG Firmware Updater 2.3.4");
  EXPECT_EQ(NameAndVersion("CorvinMax NG Firmware Updater", FileVersion{65535, 0, 65535, 1}),
            "CorvinMax NG Firmware Updater 65535.0.65535");
  EXPECT_EQ(NameAndVersion("CorvinMax NG Firmware Updater", std::nullopt),
            "CorvinMax NG Firmware Updater 0.0.0");
}

}  // namespace
