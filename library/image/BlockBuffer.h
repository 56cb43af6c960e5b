// The memory of one image block. Small blocks live on the heap; large ones
// get their own mapping backed by transparent huge pages, which grows by
// moving page tables instead of copying bytes: loading a 16 MiB image then
// costs a handful of page faults and no copy of what is already loaded.
#pragma once

#include <cstddef>
#include <cstdint>

class BlockBuffer {
 public:
  BlockBuffer() = default;
  // A buffer of at least `capacity` bytes; throws std::bad_alloc.
  explicit BlockBuffer(std::size_t capacity);
  ~BlockBuffer();
  BlockBuffer(BlockBuffer&& other) noexcept;
  BlockBuffer& operator=(BlockBuffer&& other) noexcept;
  BlockBuffer(const BlockBuffer&) = delete;
  BlockBuffer& operator=(const BlockBuffer&) = delete;

  std::uint8_t* Data() const { return m_data; }
  std::size_t Capacity() const { return m_capacity; }

  // Grows to at least `capacity` bytes keeping the contents; throws
  // std::bad_alloc and leaves the buffer as it was when that fails.
  void Grow(std::size_t capacity);

 private:
  void Release();

  std::uint8_t* m_data = nullptr;
  std::size_t m_capacity = 0;
  bool m_mapped = false;
};
