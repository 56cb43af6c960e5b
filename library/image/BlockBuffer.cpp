/*
 * Owns one growable byte block. Blocks below 4 MiB come from malloc. Larger ones get an anonymous
 * mapping of their own, aligned to 2 MiB so huge pages can back it. m_mapped records which kind
 * the block is, so Release and Grow use the matching calls. Moves hand the block over and leave
 * the source empty with capacity 0, which Release then skips.
 */
#include "library/image/BlockBuffer.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace {

constexpr std::size_t kHugePage = 2 * 1024 * 1024;
// From this size on a block gets its own mapping.
constexpr std::size_t kMappedFrom = 2 * kHugePage;

std::size_t RoundUp(std::size_t value, std::size_t unit) {
  return (value + unit - 1) / unit * unit;
}

// Reserves `size` bytes of address space at a huge-page boundary.
std::uint8_t* ReserveAligned(std::size_t size) {
  // One huge page of inaccessible, uncommitted address space is reserved beyond the size, so an
  // aligned start with size bytes after it always lies inside the area.
  void* area = mmap(nullptr, size + kHugePage, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (area == MAP_FAILED) return nullptr;
  auto* raw = static_cast<std::uint8_t*>(area);
  auto* aligned = reinterpret_cast<std::uint8_t*>(RoundUp(reinterpret_cast<std::uintptr_t>(raw), kHugePage));
  // Trims the unused head and tail. With raw 1 MiB past a 2 MiB boundary, aligned is 1 MiB higher:
  // 1 MiB is unmapped in front and 2 − 1 = 1 MiB behind.
  if (aligned > raw) munmap(raw, static_cast<std::size_t>(aligned - raw));
  const std::size_t tail = static_cast<std::size_t>(raw + size + kHugePage - (aligned + size));
  if (tail > 0) munmap(aligned + size, tail);
  return aligned;
}

// A fresh read-write mapping of `size` bytes at a huge-page boundary.
std::uint8_t* MapAligned(std::size_t size) {
  std::uint8_t* at = ReserveAligned(size);
  if (at == nullptr) return nullptr;
  // MAP_FIXED replaces the reserved range with read-write memory. On failure the reservation is
  // released so nothing leaks.
  if (mmap(at, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == MAP_FAILED) {
    munmap(at, size);
    return nullptr;
  }
  // A hint only; its result is ignored, and the block works without huge pages.
  madvise(at, size, MADV_HUGEPAGE);
  return at;
}

}  // namespace

BlockBuffer::BlockBuffer(std::size_t capacity) {
  if (capacity >= kMappedFrom) {
    // Rounded to whole huge pages (5 MiB becomes 6 MiB), and the rounded size is kept in
    // m_capacity because munmap must later get the same length.
    capacity = RoundUp(capacity, kHugePage);
    m_data = MapAligned(capacity);
    m_mapped = true;
  } else {
    // A capacity of 0 asks for one byte, so a null result means only that allocation failed.
    m_data = static_cast<std::uint8_t*>(std::malloc(capacity == 0 ? 1 : capacity));
  }
  if (m_data == nullptr) throw std::bad_alloc();
  m_capacity = capacity;
}

BlockBuffer::~BlockBuffer() {
  Release();
}

BlockBuffer::BlockBuffer(BlockBuffer&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)),
      m_capacity(std::exchange(other.m_capacity, 0)),
      m_mapped(std::exchange(other.m_mapped, false)) {}

BlockBuffer& BlockBuffer::operator=(BlockBuffer&& other) noexcept {
  if (this != &other) {
    Release();
    m_data = std::exchange(other.m_data, nullptr);
    m_capacity = std::exchange(other.m_capacity, 0);
    m_mapped = std::exchange(other.m_mapped, false);
  }
  return *this;
}

void BlockBuffer::Release() {
  if (m_data == nullptr) return;
  if (m_mapped) {
    munmap(m_data, m_capacity);
  } else {
    std::free(m_data);
  }
  m_data = nullptr;
  m_capacity = 0;
}

void BlockBuffer::Grow(std::size_t capacity) {
  // The block never shrinks; a smaller request keeps the current block.
  if (capacity <= m_capacity) return;
  // A mapped block always holds at least kMappedFrom bytes, so only malloc'ed blocks reach
  // realloc.
  if (capacity < kMappedFrom) {
    auto* grown = static_cast<std::uint8_t*>(std::realloc(m_data, capacity));
    if (grown == nullptr) throw std::bad_alloc();
    m_data = grown;
    m_capacity = capacity;
    return;
  }
  capacity = RoundUp(capacity, kHugePage);
  if (!m_mapped) {
    // Crossing into mapped sizes copies the old contents into a fresh mapping. The move assignment
    // then frees the malloc block.
    BlockBuffer fresh(capacity);
    if (m_capacity > 0) std::memcpy(fresh.m_data, m_data, m_capacity);
    *this = std::move(fresh);
    return;
  }
  // Grow in place when the address space behind is free, else move the
  // pages to a larger aligned area; neither copies the contents.
  void* grown = mremap(m_data, m_capacity, capacity, 0);
  if (grown == MAP_FAILED) {
    std::uint8_t* target = ReserveAligned(capacity);
    if (target == nullptr) throw std::bad_alloc();
    grown = mremap(m_data, m_capacity, capacity, MREMAP_MAYMOVE | MREMAP_FIXED, target);
    if (grown == MAP_FAILED) {
      munmap(target, capacity);
      throw std::bad_alloc();
    }
  }
  m_data = static_cast<std::uint8_t*>(grown);
  m_capacity = capacity;
  // The hint is given again for the enlarged range.
  madvise(m_data, m_capacity, MADV_HUGEPAGE);
}
