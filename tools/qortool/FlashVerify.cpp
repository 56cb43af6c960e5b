// FlashVerify.cpp - see flash_verify.h.
//
// CFlashVerify runs one comparison as a transfer of the library's device
// layer (CTransfer): the same steps that a download runs up to the point
// where it would load the file, then the boot loader's checksum instead of
// clearing and programming, and a read-back only when the checksum differs.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "flash_verify.h"
#include "library/api/ErrorTable.h"
#include "library/api/GenericOperations.h"
#include "library/device/CTransfer.h"
#include "library/device/DeviceModels.h"
#include "library/flash/Hexload.h"
#include "library/image/CHexFile.h"
#include "library/state/LastError.h"
#include "platform/UniqueFd.h"

namespace {

using enum CTransfer::Step;

// How long a boot loader that already runs gets to answer its first
// identify command (it answers within a tick or two).
constexpr std::uint32_t kCaughtBootWaitMs = 3000;
// A read-back goes in pieces of this size and stops at the first piece that
// holds a difference.
constexpr std::uint32_t kReadPiece = 0x10000;

struct Range {
  std::uint32_t address;
  std::uint64_t length;
};

class CFlashVerify {
 public:
  CFlashVerify(int port, int type, flash_verify_result& result)
      : m_port(port), m_type(type), m_device(NewDeviceForType(type, type)), m_result(result) {
    m_result = flash_verify_result{};
    m_result.first_difference = -1;
    m_result.file_byte = -1;
    m_result.remote_byte = -1;
    m_result.area_address = -1;
    SetLastErrorCode(QorError::kNone);
  }

  bool Firmware(const std::string& path) {
    // The file as the download would load it, kept apart from the module's
    // image, which the checksum and the read-back use.
    {
      const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
      if (!fd.IsOpen() || !m_file.LoadHex(fd.Get()).empty())
        return Failed(fd.IsOpen() ? QorError::kLoadFirmwareFailed : QorError::kFileOpenFailed);
    }
    m_result.bytes = m_file.GetSize();
    CTransfer transfer(*m_device, path, m_port);
    if (!transfer.Run({kArg, kLnk, kFil}) || !EnterBootLoader(transfer)) return Failed();
    if (!transfer.RunStep(kLmt)) return Leave(transfer, Failed());
    std::vector<Range> ranges;
    m_file.ForEachBlock([&](const HexBlock& block) { ranges.push_back({block.start, block.length}); });
    const std::uint64_t end = std::uint64_t{m_file.GetLastAddress()} + 1;
    return Leave(transfer, Compare(transfer, m_file.GetFirstAddress(), end, ranges));
  }

  bool Configuration(const std::string& path) {
    const std::uint32_t base = DeviceModelFor(m_type).cfBase;
    m_device->SetCfBase(base);
    m_result.area_address = base;
    CTransfer transfer(*m_device, path, m_port);
    // An empty file is compared too (the remote's used bytes then differ).
    if (!transfer.Run({kArg, kLnk}) || !transfer.OpenFile() || !transfer.RunStep(kGcf)) return Failed();
    // The bytes in use, as the configuration upload counts them.
    const std::int64_t used = m_device->ReplyFields().size() > 10
                                  ? std::int64_t{m_device->ReplyFieldNumber(10)} + 1
                                  : std::int64_t{m_device->ReplyFieldNumber(8)};
    std::vector<std::uint8_t> bytes(
        static_cast<std::size_t>(std::max<std::int64_t>(transfer.FileLength(), 0)));
    if (!bytes.empty() &&
        ::pread(transfer.File(), bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
      return Failed(QorError::kFileReadFailed);
    m_file.AddData(base, static_cast<int>(bytes.size()), bytes.data());
    m_result.bytes = static_cast<long long>(bytes.size());
    if (!transfer.Run({kUlc, kCls, kWai, kFop})) return Failed();
    if (!transfer.RunStep(kLcf)) return Leave(transfer, Failed());
    // Beyond the file the flash must be blank up to the remote's last used
    // byte: a longer configuration there is a difference too.
    const std::uint64_t length =
        std::max<std::uint64_t>(bytes.size(), static_cast<std::uint64_t>(std::max<std::int64_t>(used, 0)));
    const std::uint64_t end = std::uint64_t{base} + length;
    return Leave(transfer, Compare(transfer, base, end, {{base, length}}));
  }

 private:
  // The download's hand-over ("BOOT", the model's wait, the flasher). A
  // remote that does not acknowledge "BOOT" may wait in its boot loader
  // already: its boot loader is asked briefly before the failure stands.
  bool EnterBootLoader(CTransfer& transfer) {
    if (transfer.RunStep(kBot)) return transfer.Run({kCls, kWai, kFop});
    if (LastErrorCode() != ErrorNumber(QorError::kNoAck)) return false;
    transfer.RunStep(kCls);
    if (transfer.OpenFlasher(m_port, kCaughtBootWaitMs)) {
      m_caught = true;
      return true;
    }
    // The link of an Open that timed out keeps asking; nothing will use it.
    if (Hexload().LinkRunning()) Hexload().ExitCom();
    SetLastErrorCode(QorError::kNoAck);
    return false;
  }

  // The checksum over [first, end) and, when it differs or is not offered,
  // the read-back of `ranges`. False on a failed step.
  bool Compare(CTransfer& transfer, std::uint32_t first, std::uint64_t end,
               const std::vector<Range>& ranges) {
    CHexload& module = Hexload();
    CFlasher& flasher = transfer.Flasher();
    // The boot loader sums from the image's first address up to, not
    // including, its last mapped byte: a blank byte placed right after the
    // range makes the sum cover every byte of it (the blank byte itself is
    // never summed, on either side).
    // An empty file, or one that reaches the top of the address space, has
    // no such range; the read-back compares it.
    const bool offered = module.Identity().BootStatus() == 0 && module.Identity().Region(0).length != 0;
    CHexFile& image = module.Image();
    if (offered && image.GetSize() != 0 && image.GetFirstAddress() == first && end <= UINT32_MAX) {
      const std::uint8_t blank = 0xFF;
      if (!flasher.LoadData(&blank, 1, static_cast<std::uint32_t>(end)))
        return Failed(QorError::kLoadConfigurationFailed);
      const bool same = flasher.VerifyChecksum();
      if (!same && flasher.HasError()) return Failed(QorError::kChecksumDiffers);
      m_result.checksum_asked = 1;
      m_result.remote_checksum = module.TargetChecksum();
      m_result.file_checksum = module.ImageChecksum();
      if (same) {
        m_result.method = FLASH_VERIFY_CHECKSUM;
        m_result.same = 1;
        return true;
      }
    }
    m_result.method = FLASH_VERIFY_READ_BACK;
    if (!ReadBack(flasher, ranges)) return Failed(QorError::kReadMemoryFailed);
    m_result.differs_outside = m_result.same && m_result.checksum_asked;
    return true;
  }

  // Reads `ranges` piece by piece and stops at the first difference.
  bool ReadBack(CFlasher& flasher, const std::vector<Range>& ranges) {
    CHexFile& image = Hexload().Image();
    std::vector<std::uint8_t> remote(kReadPiece), file(kReadPiece);
    for (const Range& range : ranges) {
      for (std::uint64_t done = 0; done < range.length; done += kReadPiece) {
        const std::uint32_t address = range.address + static_cast<std::uint32_t>(done);
        const auto n = static_cast<int>(std::min<std::uint64_t>(kReadPiece, range.length - done));
        if (!flasher.ReadMemory(n, address)) return false;
        image.ReadRange(remote.data(), address, n, 0xFF);
        m_file.ReadRange(file.data(), address, n, 0xFF);
        const auto at = std::mismatch(file.begin(), file.begin() + n, remote.begin());
        if (at.first == file.begin() + n) continue;
        const auto offset = static_cast<std::uint32_t>(at.first - file.begin());
        const std::uint32_t where = address + offset;
        m_result.first_difference = where;
        m_result.remote_byte = *at.second;
        // A blank byte beyond the file's own bytes is the file's end.
        m_result.file_byte =
            m_file.FindBlock(where) != nullptr && m_file.FindBlock(where)->start <= where ? *at.first : -1;
        return true;
      }
    }
    m_result.same = 1;
    return true;
  }

  // Leaves the remote as it was found; `compared` is the outcome so far, and
  // a restart that fails is the failure only when nothing failed before.
  bool Leave(CTransfer& transfer, bool compared) {
    transfer.EndFlashWork();
    if (m_caught) {
      m_result.left = FLASH_LEFT_IN_BOOT_LOADER;
      return compared;
    }
    if (!m_device->RebootUsingBoot(m_port)) return compared ? Failed() : false;
    // Only the models on the driver's pipes are restarted by their boot
    // loader; the others restart when its quiet time ends.
    const bool itself = m_device->Model().link != DeviceLink::kUsbPipe;
    m_result.left = itself ? FLASH_LEFT_RESTARTS_ITSELF : FLASH_LEFT_RESTARTED;
    return compared;
  }

  // Records the failure (`code`, or the one the failed step recorded).
  bool Failed(QorError code = QorError::kNone) {
    if (code != QorError::kNone) SetLastErrorCode(code);
    m_result.error_code = LastErrorCode();
    std::snprintf(m_result.error, sizeof m_result.error, "%s", ErrorText(m_result.error_code).c_str());
    return false;
  }

  const int m_port;
  const int m_type;
  std::unique_ptr<CRemoteDevice> m_device;
  flash_verify_result& m_result;
  CHexFile m_file;
  bool m_caught = false;
};

}  // namespace

extern "C" int flash_verify_firmware(const char* path, int port, int type, flash_verify_result* r) {
  CFlashVerify verify(port, type, *r);
  return verify.Firmware(path != nullptr ? path : "") ? 1 : 0;
}

extern "C" int flash_verify_configuration(const char* path, int port, int type, flash_verify_result* r) {
  // The models on the driver's pipes say themselves where their
  // configuration lies: theirs is compared by an upload.
  if (DeviceModelFor(type).link == DeviceLink::kUsbPipe) return -1;
  CFlashVerify verify(port, type, *r);
  return verify.Configuration(path != nullptr ? path : "") ? 1 : 0;
}

extern "C" void flash_verify_job(char* name, size_t size, int* percent) {
  const bool running = HEXLOAD_GetJobCount() != 0;
  if (size > 0) std::snprintf(name, size, "%s", running ? HEXLOAD_GetJobName() : "");
  if (percent != nullptr) *percent = running ? std::clamp(HEXLOAD_GetProgress(), 0, 100) : 0;
}
