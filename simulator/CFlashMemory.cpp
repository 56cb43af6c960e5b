/*
 * Models a flash memory sparsely: an ordered map keeps by sector index only the sectors that hold
 * stored bytes, and a missing sector reads as kBlank throughout. Program can only clear bits,
 * Write overwrites, and the erase calls drop whole sectors from the map. Range ends are computed
 * in 64 bits against End(), so a flash that reaches the top of the 32-bit space does not wrap. The
 * scans (checksum, first and last non-blank byte, pattern search) visit only stored sectors.
 * LoadFile and SaveFile move a raw image between a file and the map.
 */
#include "CFlashMemory.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace qor::sim {

namespace {

constexpr std::uint64_t kAddressSpace = std::uint64_t{1} << 32;

}  // namespace

CFlashMemory::CFlashMemory(std::uint32_t base, std::uint32_t size, std::uint32_t sectorSize)
    : m_base(base),
      m_size(static_cast<std::uint32_t>(std::min<std::uint64_t>(size, kAddressSpace - base))),
      m_sectorSize(sectorSize == 0 ? 1 : sectorSize) {}

bool CFlashMemory::Contains(std::uint64_t address, std::uint64_t length) const {
  // Checking `address <= End()` first keeps `End() - address` from underflowing. A zero length at
  // End() counts as contained.
  return address >= m_base && address <= End() && length <= End() - address;
}

std::optional<std::uint32_t> CFlashMemory::FirstOutside(std::uint32_t address, std::uint64_t length) const {
  if (length == 0) return std::nullopt;
  if (address < m_base || address >= End()) return address;
  // The sum is done in 64 bits. With the flash ending at 0x300000, address 0x2FFFF0 and length
  // 0x20, the first outside address is 0x300000.
  if (address + length > End()) return static_cast<std::uint32_t>(End());
  return std::nullopt;
}

std::size_t CFlashMemory::SectorLength(std::uint32_t index) const {
  // The last sector may be short: with size 0x18000 and sectors of 0x10000, the second sector
  // holds 0x8000 bytes.
  return static_cast<std::size_t>(std::min<std::uint64_t>(m_sectorSize, End() - SectorBegin(index)));
}

std::vector<std::uint8_t>& CFlashMemory::Stored(std::uint32_t index) {
  auto it = m_sectors.find(index);
  if (it == m_sectors.end())
    it = m_sectors.emplace(index, std::vector<std::uint8_t>(SectorLength(index), kBlank)).first;
  return it->second;
}

std::uint8_t CFlashMemory::ByteAt(std::uint32_t address) const {
  if (!Contains(address, 1)) return kBlank;
  const auto it = m_sectors.find(SectorIndex(address));
  if (it == m_sectors.end()) return kBlank;
  return it->second[address - SectorBegin(it->first)];
}

std::vector<std::uint8_t> CFlashMemory::Read(std::uint32_t address, std::size_t length) const {
  std::vector<std::uint8_t> out(length, kBlank);
  // Only the part inside the flash, sector by sector.
  std::uint64_t at = std::max<std::uint64_t>(address, m_base);
  const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t{address} + length, End());
  while (at < end) {
    const std::uint32_t index = SectorIndex(static_cast<std::uint32_t>(at));
    const std::uint64_t sectorEnd = SectorBegin(index) + SectorLength(index);
    const std::uint64_t pieceEnd = std::min(end, sectorEnd);
    const auto it = m_sectors.find(index);
    if (it != m_sectors.end()) {
      std::memcpy(out.data() + (at - address), it->second.data() + (at - SectorBegin(index)), pieceEnd - at);
    }
    at = pieceEnd;
  }
  return out;
}

std::optional<std::uint32_t> CFlashMemory::Program(std::uint32_t address, const std::uint8_t* data,
                                                   std::size_t size) {
  std::optional<std::uint32_t> failed;
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint32_t at = address + static_cast<std::uint32_t>(i);
    const std::uint32_t index = SectorIndex(at);
    // A blank byte written into a sector that is not stored would leave it unchanged, so no sector
    // is created for it.
    if (data[i] == kBlank && m_sectors.find(index) == m_sectors.end()) continue;  // nothing to do
    std::uint8_t& cell = Stored(index)[at - SectorBegin(index)];
    // AND can only clear bits, so a byte that needs a bit which is already clear fails: a cell of
    // 0x0F programmed with 0xF0 becomes 0x00. Programming goes on over the remaining bytes, and
    // only the first failing address is returned.
    cell = static_cast<std::uint8_t>(cell & data[i]);
    if (cell != data[i] && !failed) failed = at;
  }
  return failed;
}

void CFlashMemory::Write(std::uint32_t address, const std::uint8_t* data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint32_t at = address + static_cast<std::uint32_t>(i);
    // Unlike Program, Write replaces bytes outright and skips those outside the flash.
    if (!Contains(at, 1)) continue;
    const std::uint32_t index = SectorIndex(at);
    if (data[i] == kBlank && m_sectors.find(index) == m_sectors.end()) continue;
    Stored(index)[at - SectorBegin(index)] = data[i];
  }
}

std::uint32_t CFlashMemory::SectorStart(std::uint32_t address) const {
  return static_cast<std::uint32_t>(SectorBegin(SectorIndex(address)));
}

// The result is 64 bits wide because the last sector may end at exactly 2^32.
std::uint64_t CFlashMemory::NextSectorStart(std::uint32_t address) const {
  const std::uint32_t index = SectorIndex(address);
  return SectorBegin(index) + SectorLength(index);
}

std::uint32_t CFlashMemory::SectorsTouched(std::uint32_t address, std::uint64_t length) const {
  if (length == 0) return 0;
  // With sectors of 0x10000, address 0x20FFFF and length 2, the range spans two sectors.
  const std::uint64_t last = std::uint64_t{address} + length - 1;
  return SectorIndex(static_cast<std::uint32_t>(last)) - SectorIndex(address) + 1;
}

void CFlashMemory::EraseSectors(std::uint32_t address, std::uint64_t length) {
  if (length == 0) return;
  const std::uint32_t first = SectorIndex(address);
  const std::uint32_t last = SectorIndex(static_cast<std::uint32_t>(std::uint64_t{address} + length - 1));
  // Whole sectors are dropped even when the range covers only part of them; the bounds remove
  // indices first through last inclusive.
  m_sectors.erase(m_sectors.lower_bound(first), m_sectors.upper_bound(last));
}

void CFlashMemory::EraseAll() {
  m_sectors.clear();
}

std::optional<std::uint32_t> CFlashMemory::FirstNotBlank(std::uint32_t address, std::uint64_t length) const {
  const std::uint64_t begin = std::max<std::uint64_t>(address, m_base);
  const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t{address} + length, End());
  if (begin >= end) return std::nullopt;
  for (auto it = m_sectors.lower_bound(SectorIndex(static_cast<std::uint32_t>(begin))); it != m_sectors.end();
       ++it) {
    const std::uint64_t start = SectorBegin(it->first);
    // The map is ordered, so the first sector starting at or after `end` ends the scan.
    if (start >= end) break;
    const std::uint64_t from = std::max(begin, start);
    const std::uint64_t to = std::min(end, start + it->second.size());
    for (std::uint64_t at = from; at < to; ++at) {
      if (it->second[at - start] != kBlank) return static_cast<std::uint32_t>(at);
    }
  }
  return std::nullopt;
}

std::optional<std::uint32_t> CFlashMemory::LastNotBlank(std::uint32_t address, std::uint64_t length) const {
  const std::uint64_t begin = std::max<std::uint64_t>(address, m_base);
  const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t{address} + length, End());
  if (begin >= end) return std::nullopt;
  // This starts just after the sector holding `end - 1` and steps backward through the map.
  auto it = m_sectors.upper_bound(SectorIndex(static_cast<std::uint32_t>(end - 1)));
  while (it != m_sectors.begin()) {
    --it;
    const std::uint64_t start = SectorBegin(it->first);
    // A sector lying wholly before `begin` means every earlier sector does too.
    if (start + it->second.size() <= begin) break;
    const std::uint64_t from = std::max(begin, start);
    const std::uint64_t to = std::min(end, start + it->second.size());
    for (std::uint64_t at = to; at > from; --at) {
      if (it->second[at - 1 - start] != kBlank) return static_cast<std::uint32_t>(at - 1);
    }
  }
  return std::nullopt;
}

std::uint64_t CFlashMemory::ByteTerm(std::uint32_t address, std::uint8_t value) {
  // Blank bytes add 0, so sectors that are not stored need no visit. Because the terms are
  // combined by XOR, the order in which bytes are visited does not matter.
  if (value == kBlank) return 0;
  // splitmix64's finaliser over address and value: every bit of both reaches every bit of the term.
  std::uint64_t z = ((std::uint64_t{address} << 8) | value) + 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

std::uint64_t CFlashMemory::Checksum(std::uint64_t address, std::uint64_t length) const {
  const std::uint64_t begin = std::max<std::uint64_t>(address, m_base);
  const std::uint64_t end = std::min<std::uint64_t>(address + length, End());
  std::uint64_t sum = 0;
  if (begin >= end) return sum;
  // Only stored sectors hold bytes that are not blank.
  for (auto it = m_sectors.lower_bound(SectorIndex(static_cast<std::uint32_t>(begin))); it != m_sectors.end();
       ++it) {
    const std::uint64_t start = SectorBegin(it->first);
    if (start >= end) break;
    const std::uint64_t from = std::max(begin, start);
    const std::uint64_t to = std::min(end, start + it->second.size());
    for (std::uint64_t at = from; at < to; ++at) {
      sum ^= ByteTerm(static_cast<std::uint32_t>(at), it->second[at - start]);
    }
  }
  return sum;
}

std::optional<std::uint32_t> CFlashMemory::Find(const std::string& pattern, std::uint32_t from) const {
  // A pattern that is empty or that contains the blank byte is never found, because the search
  // looks only inside stored sectors.
  if (pattern.empty() || pattern.find(static_cast<char>(kBlank)) != std::string::npos) return std::nullopt;
  const std::uint64_t begin = std::max<std::uint64_t>(from, m_base);
  if (begin >= End()) return std::nullopt;
  // Every byte of a match is not blank, so every sector it touches is stored:
  // look at the starts inside each stored sector, with the first bytes of
  // the next sector appended for a match that runs over the boundary.
  for (auto it = m_sectors.lower_bound(SectorIndex(static_cast<std::uint32_t>(begin))); it != m_sectors.end();
       ++it) {
    const std::uint64_t start = SectorBegin(it->first);
    const std::uint64_t after = start + it->second.size();
    std::vector<std::uint8_t> window = it->second;
    if (after < End()) {
      // The pattern length minus 1 is enough for a match that starts at a sector's last byte. Read
      // returns blank bytes beyond the flash.
      const auto tail = Read(static_cast<std::uint32_t>(after), pattern.size() - 1);
      window.insert(window.end(), tail.begin(), tail.end());
    }
    // Match starts are limited to this sector; the appended tail lets a match run on into the next
    // one.
    for (std::uint64_t i = begin > start ? begin - start : 0;
         i < it->second.size() && i + pattern.size() <= window.size(); ++i) {
      if (std::memcmp(window.data() + i, pattern.data(), pattern.size()) == 0) {
        return static_cast<std::uint32_t>(start + i);
      }
    }
  }
  return std::nullopt;
}

std::string CFlashMemory::LoadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return path + ": cannot open the flash image: " + std::strerror(errno);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return path + ": cannot read the flash image";
  // An image longer than the flash is refused. A shorter image fills the flash from its base, and
  // the rest stays blank.
  if (bytes.size() > m_size) {
    return path + ": flash image of " + std::to_string(bytes.size()) + " bytes, more than the flash's " +
           std::to_string(m_size);
  }
  // The old content goes first. Because Write skips blank bytes into sectors that are not stored,
  // the map stays sparse.
  m_sectors.clear();
  Write(m_base, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  return "";
}

std::string CFlashMemory::SaveFile(const std::string& path) const {
  // The image is written under a name made unique by the process id and then renamed, so `path`
  // never holds a partly written image.
  const std::string temporary = path + ".tmp" + std::to_string(::getpid());
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return temporary + ": cannot write the flash image: " + std::strerror(errno);
    const std::vector<std::uint8_t> blank(m_sectorSize, kBlank);
    // Every sector is written, with sectors that are not stored written as blank; the last one may
    // be shorter.
    for (std::uint64_t at = m_base; at < End(); at += m_sectorSize) {
      const std::uint32_t index = SectorIndex(static_cast<std::uint32_t>(at));
      const auto it = m_sectors.find(index);
      const std::size_t n = SectorLength(index);
      out.write(reinterpret_cast<const char*>(it == m_sectors.end() ? blank.data() : it->second.data()),
                static_cast<std::streamsize>(n));
    }
    out.flush();
    if (!out) {
      std::remove(temporary.c_str());
      return temporary + ": cannot write the flash image";
    }
  }
  // On a failed rename the temporary file is removed and the old image at `path` is kept.
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    const std::string error = path + ": cannot replace the flash image: " + std::strerror(errno);
    std::remove(temporary.c_str());
    return error;
  }
  return "";
}

}  // namespace qor::sim
