/*
 * Formats the blocks of a CHexBlockMap as Intel hex or S-record lines, or copies a range of them
 * as raw bytes, all through FileWriter. FileWriter gathers output in a 64 KiB buffer and hands it
 * to WriteAll. After the first failed write it skips every later one, and only the final Flush
 * reports the failure. Record writers reserve room, fill it with characters from kHexPairs and
 * commit the end pointer. WriteIntelHex first calls SegmentsReach to choose segment or linear
 * addressing, then walks the blocks in the same order.
 */
#include "library/image/HexRecordWriter.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "library/image/CHexBlockMap.h"
#include "platform/WriteAll.h"

namespace {

// With 32 data bytes the longest line, S3, is 2 + 2 * (1 + 4 + 32 + 1) + 2 = 80 characters, which
// Reserve's margin of 128 covers.
constexpr std::size_t kMaxRecordBytes = 32;
constexpr std::size_t kWriteBufferSize = 64 * 1024;

// Maps each byte value to its two uppercase digits; 0x3A gives '3', 'A'.
constexpr std::array<std::array<char, 2>, 256> MakeHexPairs() {
  constexpr char kDigits[] = "0123456789ABCDEF";
  std::array<std::array<char, 2>, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = {kDigits[i >> 4], kDigits[i & 15]};
  return t;
}
constexpr auto kHexPairs = MakeHexPairs();

// Gathers output into large writes: formatted records, runs of a fill byte,
// and image bytes (large runs go out directly from the image).
class FileWriter {
 public:
  explicit FileWriter(int fd) : m_fd(fd), m_buffer(kWriteBufferSize) {}

  // Room for one more record (at most 80 characters).
  char* Reserve() {
    // After a Flush, m_used is 0 even when the write failed, so the returned room is always at
    // least 128 bytes.
    if (m_used + 128 > m_buffer.size()) Flush();
    return m_buffer.data() + m_used;
  }
  void Commit(char* end) { m_used = static_cast<std::size_t>(end - m_buffer.data()); }

  void Append(const std::uint8_t* data, std::size_t length) {
    // Data as large as the buffer skips it, but the buffer is flushed first so that output keeps
    // its order.
    if (length >= m_buffer.size()) {
      Flush();
      Write(data, length);
      return;
    }
    if (m_used + length > m_buffer.size()) Flush();
    std::memcpy(m_buffer.data() + m_used, data, length);
    m_used += length;
  }

  // Fills in buffer-sized pieces: 100000 bytes into an empty buffer go as 65536, then a flush,
  // then 34464. The loop stops once a write has failed.
  void AppendFill(std::uint8_t fill, std::uint64_t length) {
    while (length > 0 && m_ok) {
      if (m_used == m_buffer.size()) Flush();
      const std::size_t n =
          static_cast<std::size_t>(std::min<std::uint64_t>(length, m_buffer.size() - m_used));
      std::memset(m_buffer.data() + m_used, fill, n);
      m_used += n;
      length -= n;
    }
  }

  // Returns false if any write since construction failed, not only this one.
  bool Flush() {
    Write(m_buffer.data(), m_used);
    m_used = 0;
    return m_ok;
  }
  int Errno() const { return m_errno; }

 private:
  void Write(const void* data, std::size_t length) {
    if (length == 0 || !m_ok) return;
    m_errno = qor::platform::WriteAll(m_fd, data, length);
    m_ok = m_errno == 0;
  }

  int m_fd;
  std::vector<char> m_buffer;
  std::size_t m_used = 0;
  bool m_ok = true;
  int m_errno = 0;
};

inline char* PutByte(char* out, std::uint8_t value, unsigned& sum) {
  out[0] = kHexPairs[value][0];
  out[1] = kHexPairs[value][1];
  sum += value;
  return out + 2;
}

void WriteIntelRecord(FileWriter& writer, std::uint8_t type, std::uint16_t address, const std::uint8_t* data,
                      std::size_t count) {
  char* out = writer.Reserve();
  unsigned sum = 0;
  *out++ = ':';
  out = PutByte(out, static_cast<std::uint8_t>(count), sum);
  out = PutByte(out, static_cast<std::uint8_t>(address >> 8), sum);
  out = PutByte(out, static_cast<std::uint8_t>(address), sum);
  out = PutByte(out, type, sum);
  for (std::size_t i = 0; i < count; ++i) out = PutByte(out, data[i], sum);
  unsigned ignored = 0;
  // The Intel checksum is the two's complement of the low byte of the sum; it is not summed
  // itself. For the end record the sum is 1, so the checksum is 0xFF. When the sum's low byte is
  // 0, the 0x100 truncates to 0.
  out = PutByte(out, static_cast<std::uint8_t>(0x100 - (sum & 0xFF)), ignored);
  *out++ = '\r';
  *out++ = '\n';
  writer.Commit(out);
}

void WriteSRecord(FileWriter& writer, int type, int addressBytes, std::uint32_t address,
                  const std::uint8_t* data, std::size_t count) {
  char* out = writer.Reserve();
  unsigned sum = 0;
  *out++ = 'S';
  *out++ = static_cast<char>('0' + type);
  // The S-record count covers the address, data and checksum bytes.
  out = PutByte(out, static_cast<std::uint8_t>(count + addressBytes + 1), sum);
  for (int i = addressBytes - 1; i >= 0; --i)
    out = PutByte(out, static_cast<std::uint8_t>(address >> (8 * i)), sum);
  for (std::size_t i = 0; i < count; ++i) out = PutByte(out, data[i], sum);
  unsigned ignored = 0;
  // The S-record checksum is the one's complement of the low byte of the sum. For S9 with count 3
  // and address 0, ~3 gives 0xFC.
  out = PutByte(out, static_cast<std::uint8_t>(~sum), ignored);
  *out++ = '\r';
  *out++ = '\n';
  writer.Commit(out);
}

std::string Finish(FileWriter& writer) {
  if (writer.Flush()) return {};
  return std::string("SaveHex: write failed: ") + std::strerror(writer.Errno());
}

// Whether extended segment addresses reach every record: walks the segment
// base as the writer moves it.
bool SegmentsReach(const CHexBlockMap& blocks) {
  // Replays the base moves of WriteIntelHex, stepping by 32 from each block start just as its
  // records do. It stops at the first base above 0xFFFF0, the highest base a 16-bit segment value
  // can give.
  bool segments = true;
  std::uint32_t base = 0;
  blocks.ForEachBlock([&](const HexBlock& block) {
    for (std::uint64_t a = block.start; a < block.end() && segments; a += kMaxRecordBytes) {
      // A record starting at most base + 0xFF00 ends below base + 0xFF20, so its 16-bit offset
      // cannot wrap.
      if (a > std::uint64_t{base} + 0xFF00) {
        // The low 4 bits are cleared because the segment value is base >> 4. For 0x12345 the base
        // is 0x12340, written as the bytes 0x12 and 0x34.
        base = static_cast<std::uint32_t>(a) & ~0xFu;
        segments = base <= 0xFFFF0;
      }
    }
  });
  return segments;
}

}  // namespace

std::string WriteIntelHex(int fd, const CHexBlockMap& blocks) {
  FileWriter writer(fd);
  const bool segments = SegmentsReach(blocks);
  std::uint32_t base = 0;
  blocks.ForEachBlock([&](const HexBlock& block) {
    std::uint64_t address = block.start;
    const std::uint8_t* data = block.data();
    while (address < block.end()) {
      std::size_t count =
          static_cast<std::size_t>(std::min<std::uint64_t>(kMaxRecordBytes, block.end() - address));
      if (segments) {
        if (address > std::uint64_t{base} + 0xFF00) {
          base = static_cast<std::uint32_t>(address) & ~0xFu;
          const std::uint8_t value[2] = {static_cast<std::uint8_t>(base >> 12),
                                         static_cast<std::uint8_t>(base >> 4)};
          WriteIntelRecord(writer, 0x02, 0, value, 2);
        }
      } else {
        // Records stay inside one 64 KiB page so that their 16-bit offsets do not wrap.
        count = std::min<std::size_t>(count, 0x10000 - (address & 0xFFFF));
        const std::uint32_t page = static_cast<std::uint32_t>(address) & 0xFFFF0000u;
        if (page != base) {
          base = page;
          const std::uint8_t value[2] = {static_cast<std::uint8_t>(base >> 24),
                                         static_cast<std::uint8_t>(base >> 16)};
          WriteIntelRecord(writer, 0x04, 0, value, 2);
        }
      }
      // Either branch has kept address - base within 16 bits.
      WriteIntelRecord(writer, 0x00, static_cast<std::uint16_t>(address - base), data, count);
      data += count;
      address += count;
    }
  });
  // The end record comes out as ":00000001FF".
  WriteIntelRecord(writer, 0x01, 0, nullptr, 0);
  return Finish(writer);
}

std::string WriteSRecords(int fd, const CHexBlockMap& blocks) {
  FileWriter writer(fd);
  blocks.ForEachBlock([&](const HexBlock& block) {
    std::uint64_t address = block.start;
    const std::uint8_t* data = block.data();
    while (address < block.end()) {
      const std::size_t count =
          static_cast<std::size_t>(std::min<std::uint64_t>(kMaxRecordBytes, block.end() - address));
      const std::uint64_t last = address + count - 1;
      // The last byte decides the type: 32 bytes at 0xFFF0 end at 0x1000F, so they go out as S2
      // with 3 address bytes.
      const int type = last <= 0xFFFF ? 1 : last <= 0xFFFFFF ? 2 : 3;
      WriteSRecord(writer, type, type + 1, static_cast<std::uint32_t>(address), data, count);
      data += count;
      address += count;
    }
  });
  WriteSRecord(writer, 9, 2, 0, nullptr, 0);
  return Finish(writer);
}

std::string WriteBinary(int fd, const CHexBlockMap& blocks, std::uint32_t first, std::uint32_t last) {
  if (first > last) return {};
  // Gaps go out as 0xFF and the image's runs straight from its blocks, in
  // large writes; the bytes are those of 256-byte ReadRange steps.
  FileWriter writer(fd);
  std::uint64_t address = first;
  // The end is kept in 64 bits so that last = 0xFFFFFFFF does not wrap.
  const std::uint64_t end = std::uint64_t{last} + 1;
  while (address < end) {
    const HexBlock* block = blocks.FindBlock(static_cast<std::uint32_t>(address));
    // A null result, or a block starting at or past the end, leaves only gap, which is filled with
    // 0xFF to the end.
    if (block == nullptr || block->start >= end) {
      writer.AppendFill(0xFF, end - address);
      break;
    }
    if (block->start > address) {
      writer.AppendFill(0xFF, block->start - address);
      address = block->start;
    }
    const std::uint64_t stop = std::min(end, block->end());
    writer.Append(block->data() + (address - block->start), static_cast<std::size_t>(stop - address));
    address = stop;
  }
  // Flush reports failures of every earlier write, including those made by Append and AppendFill.
  return writer.Flush() ? std::string() : kWriteBinaryError;
}
