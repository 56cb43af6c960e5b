// The blocks of a memory image: contiguous runs of bytes ordered by address,
// never overlapping and never touching, so that between two blocks there is
// always at least one unmapped address.
//
// Not thread-safe on its own: CHexFile guards the library's image with its
// lock; the loader fills a map of its own before it hands it over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "library/image/BlockBuffer.h"

// One contiguous run of image bytes.
struct HexBlock {
  std::uint32_t start = 0;   // address of the first byte
  std::uint32_t length = 0;  // bytes in use
  std::size_t front = 0;     // unused room in front of the first byte
  BlockBuffer buffer;

  std::size_t capacity() const { return buffer.Capacity(); }
  const std::uint8_t* data() const { return buffer.Data() + front; }
  std::uint8_t* data() { return buffer.Data() + front; }
  // One past the last address (may be 2^32).
  std::uint64_t end() const { return std::uint64_t{start} + length; }
};

class CHexBlockMap {
 public:
  static constexpr const char* kMultipleDefinitions = "Multiple definitions for same address !";

  CHexBlockMap() = default;
  CHexBlockMap(CHexBlockMap&& other) noexcept;
  CHexBlockMap& operator=(CHexBlockMap&& other) noexcept;
  CHexBlockMap(const CHexBlockMap&) = delete;
  CHexBlockMap& operator=(const CHexBlockMap&) = delete;
  ~CHexBlockMap() = default;

  // Adds `size` bytes at `address`: bytes that continue a block or end where
  // one begins join it (and two blocks they bridge become one). Returns ""
  // or why nothing was added: bytes sharing an address with the map
  // (kMultipleDefinitions), running past address 0xFFFFFFFF, a map that
  // would exceed 2^32 - 1 bytes, or no memory. Zero bytes add nothing.
  std::string Add(std::uint32_t address, std::uint32_t size, const std::uint8_t* data);

  void Clear();

  bool Empty() const { return m_blocks.empty(); }
  // The sum of the block lengths.
  std::uint32_t Size() const { return m_size; }
  std::size_t BlockCount() const { return m_blocks.size(); }
  // The start of the first block, 0 when empty.
  std::uint32_t FirstAddress() const;
  // The address of the last mapped byte, 0 when empty.
  std::uint32_t LastAddress() const;

  // The first block whose last address is at or above `address`, or null.
  // Valid until the map next changes.
  const HexBlock* FindBlock(std::uint32_t address) const;

  // The contiguous bytes available at *address: when *address is unmapped it
  // moves to the start of the next block. Returns the number of bytes from
  // *address to the end of its block (at most INT_MAX), 0 when no block lies
  // at or after *address. *data is valid until the map next changes.
  int GetNextData(const std::uint8_t** data, std::uint32_t* address) const;

  // The byte at `address`, 0xFF where unmapped.
  std::uint8_t GetByte(std::uint32_t address) const;

  // Copies `length` bytes from `address` on into `buffer`, `fill` where
  // unmapped (also beyond address 0xFFFFFFFF).
  void ReadRange(std::uint8_t* buffer, std::uint32_t address, int length, std::uint8_t fill) const;

  // Calls `visit` for each block in address order.
  void ForEachBlock(const std::function<void(const HexBlock&)>& visit) const;

 private:
  using BlockMap = std::map<std::uint32_t, HexBlock>;

  std::string AddChecked(std::uint32_t address, std::uint32_t size, const std::uint8_t* data);

  BlockMap m_blocks;
  std::uint32_t m_size = 0;
  // Where the last addition went: records in address order continue it
  // without a search. end() of this map's own m_blocks, or one of its nodes.
  BlockMap::iterator m_hint = m_blocks.end();
};
