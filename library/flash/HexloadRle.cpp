#include "library/flash/HexloadRle.h"

#include <cstring>

namespace {

class Output {
 public:
  Output(std::uint8_t* data, std::size_t capacity) : m_data(data), m_capacity(capacity) {}

  bool Put(std::uint8_t byte) { return Fill(byte, 1); }
  // Writes what fits: a block that decodes to more still gives its first
  // bytes.
  bool Fill(std::uint8_t byte, std::uint64_t count) {
    const std::size_t room = m_capacity - m_length;
    const std::size_t n = count < room ? static_cast<std::size_t>(count) : room;
    if (n > 0) std::memset(m_data + m_length, byte, n);
    m_length += n;
    return count <= room;
  }
  std::size_t Length() const { return m_length; }

 private:
  std::uint8_t* m_data;
  std::size_t m_capacity;
  std::size_t m_length = 0;
};

}  // namespace

bool HexloadRleDecode(const std::uint8_t* input, std::size_t inputLength, std::uint8_t* output,
                      std::size_t capacity, std::size_t* outputLength) {
  Output out(output, capacity);
  bool ok = true;
  std::size_t at = 0;
  int literals = 0;  // literals seen, up to 2: a triple needs two before it
  std::uint8_t before = 0;
  std::uint8_t last = 0;
  while (ok && at < inputLength) {
    const std::uint8_t byte = input[at++];
    if (!(ok = out.Put(byte))) break;
    const bool triple = literals >= 2 && byte == last && byte == before;
    before = last;
    last = byte;
    if (literals < 2) ++literals;
    if (!triple) continue;

    if (at == inputLength) break;  // the triple ends the input
    std::uint64_t count = input[at++];
    bool extended = false;
    while (at < inputLength && input[at] == byte) {
      count += 256;
      extended = true;
      ++at;
    }
    if (at == inputLength) {
      // The input ends in the count. Kept as the boot loaders' encoders
      // know it: a count still being extended that is a non-zero multiple
      // of 256 gives 256 copies more.
      if (extended && count % 256 == 0) count += 256;
      ok = out.Fill(byte, count);
      break;
    }
    const std::uint8_t ending = input[at++];
    if (!(ok = out.Fill(byte, count) && out.Put(ending))) break;
    before = byte;
    last = ending;
  }
  if (outputLength != nullptr) *outputLength = out.Length();
  return ok;
}
