// Any "GVCF" or "GCFI" reply, split into fields as the device session splits
// it, through the configuration-area rules of every download and upload: an
// area that is not refused lies inside the 32-bit address space, is not
// empty where something is written or read, and holds the file where the
// rule says it must.
//
// Input: bytes 0..3 the configuration base, 4..7 the file length, byte 8 the
// upload's field numbers (two nibbles); the rest is the reply.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "library/device/COstraDevice.h"
#include "library/device/ConfigArea.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

constexpr std::int64_t kAddressSpace = std::int64_t{1} << 32;

void CheckArea(const ConfigArea& area, bool nonEmpty) {
  Check(area.code == QorError::kNone || area.code == QorError::kGcfiUnreadable ||
        area.code == QorError::kGcfiFieldEmpty || area.code == QorError::kFileTooBig);
  if (area.code != QorError::kNone) return;
  Check(area.start >= 0 && area.start < kAddressSpace && area.end <= kAddressSpace);
  if (nonEmpty) Check(area.end > area.start);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 10 || size > 20000) return 0;
  static COstraDevice device;
  const std::int64_t base =
      static_cast<std::int32_t>(data[0] | (data[1] << 8) | (data[2] << 16) | (std::uint32_t{data[3]} << 24));
  const std::int64_t fileLength = data[4] | (data[5] << 8) | (data[6] << 16) | (std::uint32_t{data[7]} << 24);
  if (!device.ParseReply(std::string(reinterpret_cast<const char*>(data + 9), size - 9))) return 0;
  const ReplyFieldList& fields = device.ReplyFields();

  const ConfigArea pellam = PellamGvcfDownloadArea(fields, fileLength);
  CheckArea(pellam, true);
  const ConfigArea ketrin = KetrinGvcfDownloadArea(fields);
  CheckArea(ketrin, false);
  const ConfigArea older = PellamGcfiDownloadArea(fields, base, fileLength);
  CheckArea(older, true);
  if (older.code == QorError::kNone) Check(older.end - older.start > fileLength && older.start >= base);
  for (const bool gvcf : {false, true}) {
    const ConfigArea upload = UploadArea(fields, gvcf, data[8] & 0x0F, data[8] >> 4, base);
    CheckArea(upload, false);
    Check(upload.code == QorError::kNone || upload.code == QorError::kGcfiUnreadable);
  }
  return 0;
}
