/*
 * Shares the identity between threads. The two texts sit behind one lock, so SetTexts replaces
 * both together and readers copy them whole. Status, version and regions are atomics, and regions
 * are reached only through an index checked against kRegionCount.
 */
#include "library/flash/CHexloadIdentity.h"

namespace {

bool ValidRegionIndex(int index) { return index >= 0 && index < CHexloadIdentity::kRegionCount; }

}  // namespace

std::string CHexloadIdentity::BootText() const {
  std::lock_guard lock(m_textLock);
  return m_bootText;
}

std::string CHexloadIdentity::ProductId() const {
  std::lock_guard lock(m_textLock);
  return m_productId;
}

void CHexloadIdentity::SetTexts(const std::string& bootText, const std::string& productId) {
  std::lock_guard lock(m_textLock);
  m_bootText = bootText;
  m_productId = productId;
}

HexloadRegion CHexloadIdentity::Region(int index) const {
  if (!ValidRegionIndex(index)) return {};
  return {m_regions[index].start.load(), m_regions[index].length.load()};
}

void CHexloadIdentity::SetRegion(int index, HexloadRegion region) {
  if (!ValidRegionIndex(index)) return;
  m_regions[index].start.store(region.start);
  m_regions[index].length.store(region.length);
}
