/*
 * Keeps the image as a std::map from block start to HexBlock and merges each addition into its
 * neighbours, so blocks neither overlap nor touch. Add turns allocation failures into messages
 * around AddChecked. AddChecked checks the range and finds the neighbouring blocks, through m_hint
 * for in-order records and otherwise through upper_bound. It then extends the lower block at its
 * back, grows the upper block at its front, joins all three, or inserts a new block. The read
 * methods all start from FindBlock and step from block to block.
 */
#include "library/image/CHexBlockMap.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <utility>

#include "library/image/HexText.h"

namespace {

// One past the highest address, held in 64 bits so that an end such as 0xFFFFFFFF + 1 compares
// without wrapping.
constexpr std::uint64_t kAddressSpace = std::uint64_t{1} << 32;
// Smallest capacity a growing block doubles from, so tiny blocks do not double through 2, 4, 8 on
// each small append.
constexpr std::size_t kMinimumGrowth = 256;

// Room management of a block buffer: appends grow it at the back, prepends
// at the front, each by doubling, so records arriving in either direction
// cost amortised constant time.
void EnsureBackRoom(HexBlock& block, std::size_t extra) {
  // Room at the back is what lies past front + length. Example: capacity 256, front 0, length 200,
  // extra 100 leaves 56 free, so capacity doubles once to 512, giving 312; front is untouched by
  // Grow.
  const std::size_t used = block.front + block.length;
  if (block.capacity() - used >= extra) return;
  std::size_t capacity = std::max(block.capacity(), kMinimumGrowth);
  while (capacity - used < extra) capacity *= 2;
  block.buffer.Grow(capacity);
}

// Nothing moves when the front room already suffices; otherwise a fresh buffer is filled so the
// back room keeps its size and all added capacity goes to the front.
void EnsureFrontRoom(HexBlock& block, std::size_t extra) {
  if (block.front >= extra) return;
  const std::size_t back = block.capacity() - block.front - block.length;
  std::size_t capacity = std::max(block.capacity(), kMinimumGrowth);
  while (capacity - back - block.length < extra) capacity *= 2;
  BlockBuffer fresh(capacity);
  // fresh.Capacity() may exceed the requested size; the surplus lands in front as well.
  const std::size_t front = fresh.Capacity() - back - block.length;
  if (block.length > 0) std::memcpy(fresh.Data() + front, block.data(), block.length);
  block.buffer = std::move(fresh);
  block.front = front;
}

}  // namespace

// A moved std::map keeps its nodes but not its end(): the hint starts over.
CHexBlockMap::CHexBlockMap(CHexBlockMap&& other) noexcept
    : m_blocks(std::move(other.m_blocks)), m_size(std::exchange(other.m_size, 0)) {
  // A moved-from std::map is valid but unspecified, so it is emptied explicitly and its hint
  // pointed at its own end().
  other.m_blocks.clear();
  other.m_hint = other.m_blocks.end();
}

CHexBlockMap& CHexBlockMap::operator=(CHexBlockMap&& other) noexcept {
  // Skipped on self-assignment, where clearing other would empty this map.
  if (this != &other) {
    m_blocks = std::move(other.m_blocks);
    m_size = std::exchange(other.m_size, 0);
    // The hint is reset rather than taken over, so the next Add searches once.
    m_hint = m_blocks.end();
    other.m_blocks.clear();
    other.m_hint = other.m_blocks.end();
  }
  return *this;
}

std::string CHexBlockMap::Add(std::uint32_t address, std::uint32_t size, const std::uint8_t* data) {
  // Returns before any range check, so size 0 is accepted at any address and leaves the hint
  // alone.
  if (size == 0) return {};
  try {
    return AddChecked(address, size, data);
  } catch (const std::bad_alloc&) {
    return "Out of memory adding " + std::to_string(size) + " bytes at " + Hex32(address);
  }
}

std::string CHexBlockMap::AddChecked(std::uint32_t address, std::uint32_t size, const std::uint8_t* data) {
  // Example: 0xFFFFFFF0 + 0x20 gives 0x100000010 in 64 bits, above kAddressSpace, instead of
  // wrapping to 0x10.
  const std::uint64_t end = std::uint64_t{address} + size;
  if (end > kAddressSpace) {
    return "Data at " + Hex32(address) + " (" + std::to_string(size) + " bytes) runs past address 0xFFFFFFFF";
  }
  if (std::uint64_t{m_size} + size > UINT32_MAX) {
    return "Image would exceed " + std::to_string(UINT32_MAX) + " bytes";
  }

  // prev: the last block starting at or below address; next: the one after.
  const auto none = m_blocks.end();
  BlockMap::iterator prev = none;
  BlockMap::iterator next = none;
  // Fast path: the hint is the lower neighbour when it starts at or below address and the
  // following block, if any, starts above it; records in rising order always hit this.
  if (m_hint != none && m_hint->first <= address) {
    next = std::next(m_hint);
    if (next == none || address < next->first) prev = m_hint;
  }
  if (prev == none) {
    // next is the first block starting above address; prev is the one before it, or none when
    // address lies below every block.
    next = m_blocks.upper_bound(address);
    prev = next == m_blocks.begin() ? none : std::prev(next);
  }

  // An end past next's start overlaps it; an end equal to it touches and must merge so blocks
  // never touch.
  const bool touchesNext = next != none && end == next->first;
  if (next != none && end > next->first) return kMultipleDefinitions;

  if (prev != none) {
    HexBlock& lower = prev->second;
    // prev starts at or below address, so it overlaps exactly when it ends past address.
    if (lower.end() > address) return kMultipleDefinitions;
    if (lower.end() == address) {
      // Joining prev, the new bytes and next: the longer of the two keeps its buffer. Example:
      // prev 16 bytes, 8 new, next 1 MiB: next gains 24 bytes in front and the megabyte stays put.
      if (touchesNext && next->second.length > lower.length) {
        // Three blocks become one; the larger buffer takes the smaller part
        // so that joins never copy the bulk of the image over and over.
        HexBlock& upper = next->second;
        EnsureFrontRoom(upper, std::size_t{lower.length} + size);
        upper.front -= size;
        std::memcpy(upper.data(), data, size);
        upper.front -= lower.length;
        std::memcpy(upper.data(), lower.data(), lower.length);
        upper.length += lower.length + size;
        upper.start = lower.start;
        // The merged block moves into prev's node, whose key already equals lower.start; next's
        // node is then erased.
        lower = std::move(upper);
        m_blocks.erase(next);
      } else {
        // Otherwise prev grows at the back for the new bytes plus, when next touches, next's
        // bytes, and next's node is dropped.
        const std::uint32_t joined = touchesNext ? next->second.length : 0;
        EnsureBackRoom(lower, std::size_t{size} + joined);
        std::memcpy(lower.data() + lower.length, data, size);
        lower.length += size;
        if (touchesNext) {
          std::memcpy(lower.data() + lower.length, next->second.data(), joined);
          lower.length += joined;
          m_blocks.erase(next);
        }
      }
      m_size += size;
      // prev survives both branches, so the hint points at it for the next in-order record.
      m_hint = prev;
      return {};
    }
  }

  // Reached when there is no lower block to join: prev is none or ends below address.
  if (touchesNext) {
    // The bytes end where the next block begins: it grows downward.
    HexBlock& upper = next->second;
    EnsureFrontRoom(upper, size);
    upper.front -= size;
    std::memcpy(upper.data(), data, size);
    upper.length += size;
    upper.start = address;
    const auto after = std::next(next);
    // The key must equal the block start; rekeying the extracted node changes it without copying
    // the block, and after stays a valid hint since the new key still lies between prev and after.
    auto node = m_blocks.extract(next);
    node.key() = address;
    m_hint = m_blocks.insert(after, std::move(node));
    m_size += size;
    return {};
  }

  HexBlock block;
  block.buffer = BlockBuffer(size);
  std::memcpy(block.buffer.Data(), data, size);
  block.start = address;
  block.length = size;
  // next is the first block above address, so it is the correct insertion hint.
  m_hint = m_blocks.emplace_hint(next, address, std::move(block));
  m_size += size;
  return {};
}

void CHexBlockMap::Clear() {
  m_blocks.clear();
  m_hint = m_blocks.end();
  m_size = 0;
}

std::uint32_t CHexBlockMap::FirstAddress() const {
  return m_blocks.empty() ? 0 : m_blocks.begin()->first;
}

std::uint32_t CHexBlockMap::LastAddress() const {
  if (m_blocks.empty()) return 0;
  // end() is at most 2^32, so end() - 1 always fits in uint32.
  return static_cast<std::uint32_t>(m_blocks.rbegin()->second.end() - 1);
}

const HexBlock* CHexBlockMap::FindBlock(std::uint32_t address) const {
  // Example: blocks [0x100, 0x110) and [0x200, 0x210), address 0x150: upper_bound gives the 0x200
  // block, the one before ends at 0x110, so the 0x200 block is returned.
  auto it = m_blocks.upper_bound(address);
  if (it != m_blocks.begin()) {
    const HexBlock& lower = std::prev(it)->second;
    if (lower.end() > address) return &lower;
  }
  return it == m_blocks.end() ? nullptr : &it->second;
}

int CHexBlockMap::GetNextData(const std::uint8_t** data, std::uint32_t* address) const {
  const HexBlock* block = FindBlock(*address);
  if (block == nullptr) return 0;
  std::uint32_t offset = 0;
  // FindBlock may return the following block; a start above *address means *address was unmapped.
  if (block->start > *address) {
    *address = block->start;
  } else {
    offset = *address - block->start;
  }
  *data = block->data() + offset;
  // length can reach 2^32 - 1, beyond int, so the count is capped.
  return static_cast<int>(std::min<std::uint32_t>(block->length - offset, INT_MAX));
}

std::uint8_t CHexBlockMap::GetByte(std::uint32_t address) const {
  const HexBlock* block = FindBlock(address);
  // FindBlock may return a later block; only one starting at or below address holds it.
  if (block == nullptr || block->start > address) return 0xFF;
  return block->data()[address - block->start];
}

void CHexBlockMap::ReadRange(std::uint8_t* buffer, std::uint32_t address, int length,
                             std::uint8_t fill) const {
  if (length <= 0) return;
  // 64-bit current lets address + length pass 0xFFFFFFFF; past kAddressSpace FindBlock is skipped
  // and the rest filled.
  std::uint64_t current = address;
  std::size_t wanted = static_cast<std::size_t>(length);
  while (wanted > 0) {
    const HexBlock* block =
        current < kAddressSpace ? FindBlock(static_cast<std::uint32_t>(current)) : nullptr;
    if (block == nullptr) {
      std::memset(buffer, fill, wanted);
      return;
    }
    // Each pass fills the gap before the block, then copies to its end. Example: 32 bytes from
    // 0x0FF0, one block [0x1000, 0x1008): 16 fill, 8 copied, then 8 fill.
    if (block->start > current) {
      const std::size_t gap =
          static_cast<std::size_t>(std::min<std::uint64_t>(wanted, block->start - current));
      std::memset(buffer, fill, gap);
      buffer += gap;
      wanted -= gap;
      current += gap;
      if (wanted == 0) return;
    }
    const std::uint64_t offset = current - block->start;
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, block->length - offset));
    std::memcpy(buffer, block->data() + offset, n);
    buffer += n;
    wanted -= n;
    current += n;
  }
}

void CHexBlockMap::ForEachBlock(const std::function<void(const HexBlock&)>& visit) const {
  for (const auto& entry : m_blocks) visit(entry.second);
}
