// The remote's flash memory: a range of 32-bit addresses [base, base + size)
// cut into sectors of equal size (the last one may be shorter), blank (0xFF)
// after erasing. It behaves as NOR flash: programming can only turn bits from
// 1 to 0, erasing works on whole sectors.
//
// Sectors are kept only once written, so a large blank flash costs nothing.
// Not thread-safe: the remote guards it with its lock.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qor::sim {

class CFlashMemory {
 public:
  static constexpr std::uint8_t kBlank = 0xFF;

  // `sectorSize` > 0. A range that would pass 4 GiB is cut at 4 GiB.
  CFlashMemory(std::uint32_t base, std::uint32_t size, std::uint32_t sectorSize);

  std::uint32_t Base() const { return m_base; }
  std::uint32_t Size() const { return m_size; }
  std::uint32_t SectorSize() const { return m_sectorSize; }
  // One past the last address (may be 2^32).
  std::uint64_t End() const { return std::uint64_t{m_base} + m_size; }

  // Whether every byte of [address, address + length) lies in the flash
  // (an empty range at an address inside or at the end counts).
  bool Contains(std::uint64_t address, std::uint64_t length) const;
  // The first address of [address, address + length) outside the flash.
  std::optional<std::uint32_t> FirstOutside(std::uint32_t address, std::uint64_t length) const;

  // The byte at `address`; 0xFF outside the flash.
  std::uint8_t ByteAt(std::uint32_t address) const;
  // `length` bytes from `address`; 0xFF for addresses outside the flash.
  std::vector<std::uint8_t> Read(std::uint32_t address, std::size_t length) const;

  // Programs bytes inside the flash the way flash does: each byte becomes
  // old AND new. Returns the first address whose byte does not read back as
  // written (a bit that would have to go from 0 to 1), if any; the bytes are
  // programmed either way. The range must lie in the flash.
  std::optional<std::uint32_t> Program(std::uint32_t address, const std::uint8_t* data, std::size_t size);
  // Sets bytes as they are, whatever was there (for loading and for tests).
  void Write(std::uint32_t address, const std::uint8_t* data, std::size_t size);

  // Sector arithmetic. `address` must lie in the flash.
  std::uint32_t SectorStart(std::uint32_t address) const;
  // The start of the sector after the one holding `address` (may be End()).
  std::uint64_t NextSectorStart(std::uint32_t address) const;
  // Number of sectors that [address, address + length) touches (0 for an empty range).
  std::uint32_t SectorsTouched(std::uint32_t address, std::uint64_t length) const;

  // Erases every sector that [address, address + length) touches: whole
  // sectors, so bytes before and after the range in those sectors go too.
  // The range must lie in the flash.
  void EraseSectors(std::uint32_t address, std::uint64_t length);
  void EraseAll();

  // The first and the last byte of [address, address + length) that is not
  // blank (addresses outside the flash read blank).
  std::optional<std::uint32_t> FirstNotBlank(std::uint32_t address, std::uint64_t length) const;
  std::optional<std::uint32_t> LastNotBlank(std::uint32_t address, std::uint64_t length) const;

  // A checksum of [address, address + length): the XOR of ByteTerm over its
  // bytes that are not blank (addresses outside the flash read blank). A blank
  // range has the checksum 0; a byte that changes from b to c changes it by
  // ByteTerm(address, b) ^ ByteTerm(address, c).
  std::uint64_t Checksum(std::uint64_t address, std::uint64_t length) const;
  // A byte's share of the checksum: 0 for a blank byte.
  static std::uint64_t ByteTerm(std::uint32_t address, std::uint8_t value);

  // The first address >= `from` where `pattern` starts, wholly in the flash.
  // The pattern must be non-empty and hold no blank byte (0xFF).
  std::optional<std::uint32_t> Find(const std::string& pattern, std::uint32_t from) const;

  // Raw image files: byte i of the file is the byte at Base() + i. Load
  // replaces the contents (a shorter file leaves the rest blank); a longer
  // file is refused. Save writes all Size() bytes, through a temporary file
  // renamed over `path`. Both return an empty text or what went wrong.
  std::string LoadFile(const std::string& path);
  std::string SaveFile(const std::string& path) const;

 private:
  std::uint32_t SectorIndex(std::uint32_t address) const { return (address - m_base) / m_sectorSize; }
  std::uint64_t SectorBegin(std::uint32_t index) const {
    return m_base + std::uint64_t{index} * m_sectorSize;
  }
  std::size_t SectorLength(std::uint32_t index) const;
  // The stored sector, made blank if it was not stored yet.
  std::vector<std::uint8_t>& Stored(std::uint32_t index);

  std::uint32_t m_base;
  std::uint32_t m_size;
  std::uint32_t m_sectorSize;
  std::map<std::uint32_t, std::vector<std::uint8_t>> m_sectors;  // by index; absent = blank
};

}  // namespace qor::sim
