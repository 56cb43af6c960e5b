// Any sequence of additions and reads against a plain map of bytes: the
// image must hold exactly what a simple model holds, reject exactly the
// overlaps the model sees, and answer every query the same way.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "library/image/CHexFile.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
  bool Empty() const { return m_at >= m_size; }
  std::uint32_t Take(int bytes) {
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) value = (value << 8) | (m_at < m_size ? m_data[m_at++] : 0);
    return value;
  }

 private:
  const std::uint8_t* m_data;
  std::size_t m_size;
  std::size_t m_at = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in(data, size);
  CHexFile image;
  std::map<std::uint32_t, std::uint8_t> model;
  // Addresses cluster in a small window (so that blocks meet and join) placed
  // anywhere, also at the top of the address space.
  const std::uint32_t base = in.Take(4);
  std::uint8_t counter = 0;
  while (!in.Empty()) {
    const std::uint32_t op = in.Take(1);
    const std::uint32_t address = base + in.Take(2) % 1024;
    const int length = static_cast<int>(in.Take(1) % 80);
    if (op % 4 != 3) {
      std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
      for (auto& b : bytes) b = ++counter;
      const bool fits =
          std::uint64_t{address} + static_cast<std::uint64_t>(length) <= (std::uint64_t{1} << 32);
      bool free = true;
      for (int i = 0; fits && i < length; ++i) free = free && model.count(address + i) == 0;
      image.AddData(address, length, bytes.data());
      if (fits && free) {
        for (int i = 0; i < length; ++i) model[address + i] = bytes[static_cast<std::size_t>(i)];
      } else if (length > 0) {
        Check(!image.GetLastError().empty());
      }
    } else {
      // ReadRange, GetByte and GetNextData against the model
      std::vector<std::uint8_t> range(static_cast<std::size_t>(length));
      image.ReadRange(range.data(), address, length, 0xA5);
      for (int i = 0; i < length; ++i) {
        const std::uint64_t a = std::uint64_t{address} + static_cast<std::uint64_t>(i);
        const auto it =
            a < (std::uint64_t{1} << 32) ? model.find(static_cast<std::uint32_t>(a)) : model.end();
        Check(range[static_cast<std::size_t>(i)] == (it == model.end() ? 0xA5 : it->second));
      }
      const auto at = model.find(address);
      Check(image.GetByte(address) == (at == model.end() ? 0xFF : at->second));
      std::uint32_t next = address;
      const std::uint8_t* run = nullptr;
      const int count = image.GetNextData(&run, &next);
      const auto first = model.lower_bound(address);
      if (first == model.end()) {
        Check(count == 0);
      } else {
        Check(count > 0 && next == first->first);
        for (int i = 0; i < count; ++i) {
          const auto it = model.find(next + static_cast<std::uint32_t>(i));
          Check(it != model.end() && it->second == run[i]);
        }
        Check(std::uint64_t{next} + static_cast<std::uint64_t>(count) == (std::uint64_t{1} << 32) ||
              model.count(next + static_cast<std::uint32_t>(count)) == 0);
      }
    }
  }
  // Same bytes, as maximal runs.
  std::size_t total = 0;
  std::uint64_t previousEnd = 0;
  bool firstBlock = true;
  image.ForEachBlock([&](const HexBlock& b) {
    Check(b.length > 0);
    Check(firstBlock || previousEnd < b.start);
    firstBlock = false;
    for (std::uint32_t i = 0; i < b.length; ++i) {
      const auto it = model.find(b.start + i);
      Check(it != model.end() && it->second == b.data()[i]);
    }
    previousEnd = b.end();
    total += b.length;
  });
  Check(total == model.size() && image.GetSize() == model.size());
  return 0;
}
