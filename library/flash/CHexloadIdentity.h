// What the boot loader told us about itself in its last identify reply, and
// the region table.
//
// The flash link thread writes these values and the caller's thread reads
// them (the flasher's getters, the image checksum), so the numbers are
// atomic and the texts guarded by a lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

struct HexloadRegion {
  std::uint32_t start = 0;
  std::uint32_t length = 0;
  bool operator==(const HexloadRegion&) const = default;
};

class CHexloadIdentity {
 public:
  static constexpr int kRegionCount = 3;
  // Boot status at library load; 0 means the boot loader reported ready, 2
  // that the identify command timed out.
  static constexpr std::uint8_t kInitialBootStatus = 3;

  std::uint8_t BootStatus() const { return m_bootStatus.load(); }
  void SetBootStatus(std::uint8_t status) { m_bootStatus.store(status); }
  // Bits 0..9 of the identify word; 0 until the boot loader answered.
  int BootVersion() const { return m_bootVersion.load(); }
  void SetBootVersion(int version) { m_bootVersion.store(version); }

  std::string BootText() const;
  std::string ProductId() const;
  void SetTexts(const std::string& bootText, const std::string& productId);

  // Region 0: program area; region 1: extra range covered by the checksum;
  // region 2: set by the caller for reading and clearing an area. An index
  // outside 0..2 reads as an empty region and is ignored on write.
  HexloadRegion Region(int index) const;
  void SetRegion(int index, HexloadRegion region);

 private:
  struct AtomicRegion {
    std::atomic<std::uint32_t> start{0};
    std::atomic<std::uint32_t> length{0};
  };

  std::atomic<std::uint8_t> m_bootStatus{kInitialBootStatus};
  std::atomic<int> m_bootVersion{0};
  AtomicRegion m_regions[kRegionCount];
  mutable std::mutex m_textLock;
  std::string m_bootText;
  std::string m_productId;
};
