// What the updater's end-to-end tests share: the simulated remote's product
// (a Pellam on its own USB driver, device type 6), a firmware image and a
// default configuration of our own for it, an updater built with them by
// `flashkeel-pack build`, and what the remote's flash tells afterwards.
//
// The firmware starts at 0x220000 with its segment header "FW", followed by
// its own version text, where the simulated remote reads its application
// version (app_version_at): after an update the remote reports the package's
// version because its flash holds it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "PackageBuilder.h"
#include "RunCommand.h"
#include "SRecordText.h"
#include "ScratchDir.h"
#include "simulator/CRemote.h"
#include "simulator/SegmentHeaders.h"

namespace simupdate {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kConfigAt = 0x200000;  // the configuration area, as the remote's profile has it
constexpr std::uint32_t kFirmwareAt = 0x220000;
constexpr std::uint32_t kVersionAt = kFirmwareAt + qor::sim::kSegmentHeaderSize;

// A Pellam with an older firmware than the package's; everything else as a
// remote fresh from the factory.
inline qor::sim::CRemoteProfile RemoteProfile() {
  qor::sim::CRemoteProfile profile;
  profile.product = "Pellam";
  profile.appVersion = "App. 2.5.10.1";
  profile.appVersionAt = kVersionAt;
  return profile;
}

// Bytes that differ from address to address and are never blank (0xFF).
inline Bytes Filler(std::size_t size, unsigned seed) {
  const std::string pattern = PatternBytes(size, seed);
  Bytes bytes(pattern.begin(), pattern.end());
  for (std::uint8_t& b : bytes) b = b == 0xFF ? 0x5A : b;
  return bytes;
}

// The firmware as the flash holds it from kFirmwareAt: header "FW", the
// version text with its NUL, then code.
inline Bytes FirmwareImage(const std::string& ownVersion, std::size_t codeSize) {
  Bytes body(ownVersion.begin(), ownVersion.end());
  body.push_back(0);
  const Bytes code = Filler(codeSize, 7);
  body.insert(body.end(), code.begin(), code.end());
  Bytes image = qor::sim::BuildSegmentHeader("FW", "2.6", static_cast<std::uint32_t>(body.size()),
                                             "2026- 3- 5", " 9: 7: 3");
  image.insert(image.end(), body.begin(), body.end());
  return image;
}

// A default configuration file: its segment "CF" and the settings.
inline Bytes ConfigurationFile(std::size_t size) {
  const Bytes settings = Filler(size, 11);
  Bytes file = qor::sim::BuildSegmentHeader("CF", "3.0", static_cast<std::uint32_t>(settings.size()),
                                            "2026- 3- 5", " 9: 7: 3");
  file.insert(file.end(), settings.begin(), settings.end());
  return file;
}

// `bytes` at `address` as S2 records of 32 bytes, as the package carries firmware.
inline std::string SRecords(std::uint32_t address, const Bytes& bytes) {
  return qor::test::SRecordText(address, bytes, qor::test::SRecordAddress::kThreeBytes, "pellam-app");
}

// The package's entries and the data they carry.
struct PackageContents {
  std::string models = "Pellam Pellor";
  std::string version = "App. 2.6.0.0";
  std::string limit = "NO LIMIT";
  Bytes firmware = FirmwareImage("App. 2.6.0.0", 24 * 1024);
  Bytes configuration = ConfigurationFile(3000);
};

// The updater `program` with `contents` appended by flashkeel-pack, written
// to `dir`/flashkeel-update; its path, or empty after a test failure.
inline std::string BuildUpdater(const ScratchDir& dir, const PackageContents& contents,
                                const std::string& program = FLASHKEEL_BIN) {
  const std::string firmware = dir / "firmware.mot";
  const std::string configuration = dir / "default.cfg";
  const std::string updater = dir / "flashkeel-update";
  WriteWholeFile(firmware, SRecords(kFirmwareAt, contents.firmware));
  WriteWholeFile(configuration, std::string(contents.configuration.begin(), contents.configuration.end()));
  const qor::test::CommandResult built = qor::test::RunCommand(
      {FLASHKEEL_PACK_BIN, "build", program, updater, "--entry",
       "models=" + contents.models + ",kind=firmware,version=" + contents.version +
           ",limit=" + contents.limit + ",file=" + firmware,
       "--entry", "models=" + contents.models + ",kind=config,version=3.0,file=" + configuration});
  EXPECT_EQ(built.exitCode, 0) << built.err;
  return built.exitCode == 0 ? updater : std::string();
}

// Frames that change the remote's flash or its validation: clear all (1),
// program (2), validate (3), a compressed block (10), clear an area (14),
// set a segment valid (19).
inline std::uint64_t FlashWork(const qor::sim::CRemote& remote) {
  return remote.Inspect([](const qor::sim::CRemoteState& s) {
    std::uint64_t n = 0;
    for (int command : {1, 2, 3, 10, 14, 19}) n += s.frameCounts[static_cast<std::size_t>(command)];
    return n;
  });
}

// A configuration file as the flash holds it once its segment was made valid.
inline Bytes MarkedValid(Bytes file) {
  file[qor::sim::kSegmentValidMark] = 0x00;
  return file;
}

}  // namespace simupdate
