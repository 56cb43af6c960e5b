#include "library/flash/CFlasher.h"

#include <cstdio>

#include "library/flash/HexloadTypes.h"
#include "library/image/CHexFile.h"
#include "library/image/Crc16.h"
#include "platform/Clock.h"

namespace {

constexpr std::uint32_t kPollMs = 2;

}  // namespace

bool CFlasher::Open(int port, int baud, int targetKind, std::uint32_t waitMs) {
  if (m_open) return false;
  m_module.SetTargetKind(targetKind);
  if (m_module.InitCom(port, baud) != nullptr) return false;
  const std::uint32_t start = qor::platform::TickCount();
  for (;;) {
    if (m_module.Identity().BootVersion() != 0) {
      // A fresh answer: what an earlier Close or failed job left behind is
      // no failure of this connection.
      m_module.Jobs().ClearError();
      m_open = true;
      return true;
    }
    qor::platform::SleepMs(kPollMs);
    if (qor::platform::TickCount() - start >= waitMs) return false;
    if (m_module.HidDeviceGone()) {
      m_module.ExitCom();
      return false;
    }
  }
}

void CFlasher::Close() {
  if (!m_open) return;
  m_module.ExitCom();
  m_open = false;
}

void CFlasher::WaitIdle() {
  CHexloadJobs& jobs = m_module.Jobs();
  while (!jobs.WaitEmpty(qor::platform::DeadlineAfter(kPollMs))) {
    if (!m_module.LinkRunning()) {
      // Nothing will ever start the queued jobs.
      jobs.SetError(kNoLink);
      jobs.Abort();
      return;
    }
  }
}

bool CFlasher::Run(const std::string& queued) {
  if (!queued.empty()) return false;
  if (!m_module.LinkRunning()) {
    m_module.Jobs().SetError(kNoLink);
    m_module.Jobs().Abort();
    return false;
  }
  WaitIdle();
  return Succeeded();
}

bool CFlasher::LoadFile(int fd, int address) {
  if (fd < 0) return false;
  m_module.Jobs().ClearError();
  CHexFile& image = m_module.Image();
  const std::string error =
      address < 0 ? image.LoadHex(fd) : image.LoadBin(fd, static_cast<std::uint32_t>(address));
  if (!error.empty()) {
    m_module.Jobs().SetError(error);
    return false;
  }
  WaitIdle();
  return Succeeded();
}

bool CFlasher::LoadData(const void* data, int size, std::uint32_t address) {
  if (data == nullptr) return false;
  m_module.Jobs().ClearError();
  m_module.Image().AddData(address, size, static_cast<const std::uint8_t*>(data));
  WaitIdle();
  return Succeeded();
}

bool CFlasher::SaveFile(int fd, int length, std::uint32_t address) {
  // Nothing to write: without this a length of 0 at address 0 would ask for
  // the whole 4 GiB address space.
  if (length <= 0) {
    WaitIdle();
    return Succeeded();
  }
  const std::uint32_t first = address;
  const std::uint32_t last = address + static_cast<std::uint32_t>(length) - 1;
  CHexFile& image = m_module.Image();
  // One byte asks for "format 3", which writes nothing.
  const std::string error = first == last ? image.SaveHex(fd, 3) : image.SaveBin(fd, first, last);
  if (!error.empty()) {
    m_module.Jobs().SetError(error);
    return false;
  }
  WaitIdle();
  return Succeeded();
}

bool CFlasher::Program() {
  return Run(m_module.Program());
}
bool CFlasher::Validate() {
  return Run(m_module.Validate());
}

bool CFlasher::VerifyChecksum() {
  if (!Run(m_module.Checksum())) return false;
  return m_module.TargetChecksum() == m_module.ImageChecksum();
}

bool CFlasher::ReadMemory(int length, std::uint32_t address) {
  const auto size = static_cast<std::uint32_t>(length);
  // A frame's check byte is a sum: two changed bits can cancel in it, and
  // the read would hand on changed bytes as if they were the flash. The
  // boot loader's CRC over the same range finds them; the range is then
  // read again. Only a boot loader that has reported ready with a program
  // area computes checksums.
  const bool checkable =
      length > 0 && m_module.Identity().BootStatus() == 0 && m_module.Identity().Region(0).length != 0;
  for (int attempt = 1; attempt <= kReadAttempts; ++attempt) {
    if (!Run(m_module.Read(address, size))) return false;
    if (!checkable) return true;
    if (!Run(m_module.ChecksumRange(address, size))) return false;
    if (ReadBackMatches(address, size)) return true;
  }
  m_module.Jobs().SetError(kReadDiffers);
  return false;
}

bool CFlasher::ReadBackMatches(std::uint32_t address, std::uint32_t length) const {
  // The boot loader computes in the variant its state asks for (a remote
  // parked for its configuration may use the reflected one): either counts.
  const std::uint64_t end = std::uint64_t{address} + length;
  const std::uint32_t target = m_module.TargetChecksum();
  for (const Crc16Variant variant : {Crc16Variant::kNormal, Crc16Variant::kReflected}) {
    if (target == m_module.Image().CrcOfRange(variant, 0xFFFF, address, end)) return true;
  }
  return false;
}

bool CFlasher::ClearAll() {
  return Run(m_module.Clear());
}
bool CFlasher::ClearFileArea() {
  return Run(m_module.ClearFileArea());
}
bool CFlasher::ClearArea(std::uint32_t address, int length) {
  return Run(m_module.ClearArea(address, static_cast<std::uint32_t>(length)));
}
bool CFlasher::FindSegment(const char* id) {
  return Run(m_module.FindSegment(id));
}
bool CFlasher::FindSegmentAfter(const char* id) {
  return Run(m_module.FindSegmentAfter(id));
}
bool CFlasher::SetSegmentValid(const char* id) {
  return Run(m_module.SetSegmentValid(id));
}
bool CFlasher::FindSegmentAfterAddress(std::uint32_t address) {
  return Run(m_module.FindSegmentAfterAddress(address));
}
std::uint32_t CFlasher::GetFoundSegmentAddress() const {
  return m_module.FoundSegmentAddress();
}
std::uint32_t CFlasher::GetNextSegmentAddress() const {
  return m_module.NextSegmentAddress();
}
bool CFlasher::Reboot() {
  return Run(m_module.Reboot());
}

bool CFlasher::GetNextSectorStart(std::uint32_t address, std::uint32_t* start) {
  if (!Run(m_module.GetNextSector(address))) return false;
  if (start != nullptr) *start = m_module.SectorStart();
  return true;
}

bool CFlasher::GetBootInfo(char* buffer) {
  WaitIdle();
  if (!Succeeded()) return false;
  const std::string product = m_module.Identity().ProductId();
  const std::string text =
      "ProductID: " + product + " , BootVersion: " + std::to_string(m_module.Identity().BootVersion());
  if (buffer != nullptr) std::snprintf(buffer, text.size() + 1, "%s", text.c_str());
  return true;
}

bool CFlasher::ImageInProgramArea() {
  const CHexFile& image = m_module.Image();
  const HexloadRegion area = m_module.Identity().Region(0);
  const std::uint64_t areaEnd = std::uint64_t{area.start} + area.length;
  char text[CHexloadJobs::kErrorTextSize];
  if (image.GetSize() == 0) {
    std::snprintf(text, sizeof text, "Image holds no data to program");
  } else if (area.length == 0 ||
             (image.GetFirstAddress() >= area.start && image.GetLastAddress() < areaEnd)) {
    // No program area reported: nothing to hold the image against.
    return true;
  } else {
    std::snprintf(text, sizeof text,
                  "Image 0x%08X to 0x%08X does not lie in the program area 0x%08X to 0x%08llX",
                  image.GetFirstAddress(), image.GetLastAddress(), area.start,
                  static_cast<unsigned long long>(areaEnd - 1));
  }
  m_module.Jobs().SetError(text);
  return false;
}

void CFlasher::ClearImage() { m_module.Image().Clear(); }
void CFlasher::UseChecksumVariant0() { m_module.SetChecksumVariant(Crc16Variant::kNormal); }
void CFlasher::UseChecksumVariant1() { m_module.SetChecksumVariant(Crc16Variant::kReflected); }
