#include "library/flash/CHexload.h"

#include "library/flash/CFlashTraceFile.h"
#include "library/image/CHexFile.h"

CHexload::CHexload(CHexFile& image) : m_image(image) {}

std::uint32_t CHexload::ImageChecksum() {
  if (m_identity.BootStatus() != 0 || m_identity.Region(0).length == 0) return 0;
  const HexloadRegion region1 = m_identity.Region(1);
  return m_image.GetChecksum({Crc16GetVariant(), region1.start, region1.length});
}

CHexload& Hexload() {
  static CHexload module(GetHexFile());
  static CFlashTraceFile traceFile(module.Reporter());  // QORCOM_FLASH_TRACE, read once
  return module;
}
