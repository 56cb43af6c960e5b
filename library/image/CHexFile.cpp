#include "library/image/CHexFile.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif


namespace {

constexpr std::uint64_t kAddressSpace = std::uint64_t{1} << 32;
constexpr std::size_t kMinimumGrowth = 256;
// A record line is at most about 530 characters; below this many unparsed
// bytes the loader refills the window, so a record never straddles its end.
constexpr std::size_t kRefillBelow = 1000;
constexpr std::size_t kMaxRecordBytes = 32;
constexpr std::size_t kWriteBufferSize = 64 * 1024;
constexpr std::size_t kBinaryPiece = 256;
// Zeroed room behind the window's NUL, so that 16 characters can be read at
// once anywhere before it.
constexpr std::size_t kWindowPadding = 64;

// Value of a hex digit, or -1.
constexpr std::array<std::int8_t, 256> MakeHexDigits() {
  std::array<std::int8_t, 256> t{};
  for (auto& v : t) v = -1;
  for (int c = '0'; c <= '9'; ++c) t[c] = static_cast<std::int8_t>(c - '0');
  for (int c = 'A'; c <= 'F'; ++c) t[c] = static_cast<std::int8_t>(c - 'A' + 10);
  for (int c = 'a'; c <= 'f'; ++c) t[c] = static_cast<std::int8_t>(c - 'a' + 10);
  return t;
}
constexpr auto kHexDigits = MakeHexDigits();

constexpr std::array<std::array<char, 2>, 256> MakeHexPairs() {
  constexpr char kDigits[] = "0123456789ABCDEF";
  std::array<std::array<char, 2>, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = {kDigits[i >> 4], kDigits[i & 15]};
  return t;
}
constexpr auto kHexPairs = MakeHexPairs();

#if defined(__SSE2__)
// Decodes 16 hex digits into 8 bytes and adds them to `sum`; false (and
// nothing written) when any of the 16 characters is not a hex digit.
inline bool DecodeHex16(const unsigned char* text, std::uint8_t* out, std::uint8_t& sum) {
  const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
  const __m128i digit = _mm_sub_epi8(c, _mm_set1_epi8('0'));
  const __m128i letter = _mm_sub_epi8(_mm_or_si128(c, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
  const __m128i isDigit = _mm_cmpeq_epi8(_mm_min_epu8(digit, _mm_set1_epi8(9)), digit);
  const __m128i isLetter = _mm_cmpeq_epi8(_mm_min_epu8(letter, _mm_set1_epi8(5)), letter);
  if (_mm_movemask_epi8(_mm_or_si128(isDigit, isLetter)) != 0xFFFF) return false;
  const __m128i nibbles = _mm_or_si128(_mm_and_si128(isDigit, digit),
                                       _mm_and_si128(isLetter, _mm_add_epi8(letter, _mm_set1_epi8(10))));
  // Each 16-bit lane holds the high nibble in its low byte, the low nibble above.
  const __m128i high = _mm_and_si128(_mm_slli_epi16(nibbles, 4), _mm_set1_epi16(0x00F0));
  const __m128i bytes16 = _mm_or_si128(high, _mm_srli_epi16(nibbles, 8));
  const __m128i bytes = _mm_packus_epi16(bytes16, bytes16);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), bytes);
  const __m128i total = _mm_sad_epu8(_mm_unpacklo_epi64(bytes, _mm_setzero_si128()), _mm_setzero_si128());
  sum = static_cast<std::uint8_t>(sum + _mm_cvtsi128_si32(total));
  return true;
}
#endif

std::string Hex32(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(value));
  return text;
}

std::string Hex8(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X", value & 0xFF);
  return text;
}

// Writes all of `data`, retrying short writes; false on failure.
bool WriteAll(int fd, const void* data, std::size_t length) {
  const auto* p = static_cast<const char*>(data);
  while (length > 0) {
    const ssize_t n = ::write(fd, p, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

// Gathers output into large writes: formatted records, runs of a fill byte,
// and image bytes (large runs go out directly from the image).
class FileWriter {
 public:
  explicit FileWriter(int fd) : m_fd(fd), m_buffer(kWriteBufferSize) {}

  // Room for one more record (at most 80 characters).
  char* Reserve() {
    if (m_used + 128 > m_buffer.size()) Flush();
    return m_buffer.data() + m_used;
  }
  void Commit(char* end) { m_used = static_cast<std::size_t>(end - m_buffer.data()); }

  void Append(const std::uint8_t* data, std::size_t length) {
    if (length >= m_buffer.size()) {
      Flush();
      Write(data, length);
      return;
    }
    if (m_used + length > m_buffer.size()) Flush();
    std::memcpy(m_buffer.data() + m_used, data, length);
    m_used += length;
  }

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

  bool Flush() {
    Write(m_buffer.data(), m_used);
    m_used = 0;
    return m_ok;
  }
  int Errno() const { return m_errno; }

 private:
  void Write(const void* data, std::size_t length) {
    if (length > 0 && m_ok && !WriteAll(m_fd, data, length)) {
      m_ok = false;
      m_errno = errno;
    }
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
  out = PutByte(out, static_cast<std::uint8_t>(count + addressBytes + 1), sum);
  for (int i = addressBytes - 1; i >= 0; --i)
    out = PutByte(out, static_cast<std::uint8_t>(address >> (8 * i)), sum);
  for (std::size_t i = 0; i < count; ++i) out = PutByte(out, data[i], sum);
  unsigned ignored = 0;
  out = PutByte(out, static_cast<std::uint8_t>(~sum), ignored);
  *out++ = '\r';
  *out++ = '\n';
  writer.Commit(out);
}

// Room management of a block buffer: appends grow it at the back, prepends
// at the front, each by doubling, so records arriving in either direction
// cost amortised constant time.
void EnsureBackRoom(HexBlock& block, std::size_t extra) {
  const std::size_t used = block.front + block.length;
  if (block.capacity() - used >= extra) return;
  std::size_t capacity = std::max(block.capacity(), kMinimumGrowth);
  while (capacity - used < extra) capacity *= 2;
  block.buffer.Grow(capacity);
}

void EnsureFrontRoom(HexBlock& block, std::size_t extra) {
  if (block.front >= extra) return;
  const std::size_t back = block.capacity() - block.front - block.length;
  std::size_t capacity = std::max(block.capacity(), kMinimumGrowth);
  while (capacity - back - block.length < extra) capacity *= 2;
  BlockBuffer fresh(capacity);
  const std::size_t front = fresh.Capacity() - back - block.length;
  if (block.length > 0) std::memcpy(fresh.Data() + front, block.data(), block.length);
  block.buffer = std::move(fresh);
  block.front = front;
}

}  // namespace

// ---------------------------------------------------------------- adding

void CHexFile::AddData(std::uint32_t address, int size, const std::uint8_t* data) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_checksumValid = false;
  if (size <= 0 || data == nullptr) return;
  try {
    AddDataLocked(address, static_cast<std::uint32_t>(size), data);
  } catch (const std::bad_alloc&) {
    SetError("Out of memory adding " + std::to_string(size) + " bytes at " + Hex32(address));
  }
}

void CHexFile::AddDataLocked(std::uint32_t address, std::uint32_t size, const std::uint8_t* data) {
  const std::uint64_t end = std::uint64_t{address} + size;
  if (end > kAddressSpace) {
    SetError("Data at " + Hex32(address) + " (" + std::to_string(size) +
             " bytes) runs past address 0xFFFFFFFF");
    return;
  }
  if (std::uint64_t{m_size} + size > UINT32_MAX) {
    SetError("Image would exceed " + std::to_string(UINT32_MAX) + " bytes");
    return;
  }

  // prev: the last block starting at or below address; next: the one after.
  const auto none = m_blocks.end();
  BlockMap::iterator prev = none;
  BlockMap::iterator next = none;
  if (m_hint != none && m_hint->first <= address) {
    next = std::next(m_hint);
    if (next == none || address < next->first) prev = m_hint;
  }
  if (prev == none) {
    next = m_blocks.upper_bound(address);
    prev = next == m_blocks.begin() ? none : std::prev(next);
  }

  const bool touchesNext = next != none && end == next->first;
  if (next != none && end > next->first) {
    SetError(kMultipleDefinitions);
    return;
  }

  if (prev != none) {
    HexBlock& lower = prev->second;
    if (lower.end() > address) {
      SetError(kMultipleDefinitions);
      return;
    }
    if (lower.end() == address) {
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
        lower = std::move(upper);
        m_blocks.erase(next);
      } else {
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
      m_hint = prev;
      return;
    }
  }

  if (touchesNext) {
    // The bytes end where the next block begins: it grows downward.
    HexBlock& upper = next->second;
    EnsureFrontRoom(upper, size);
    upper.front -= size;
    std::memcpy(upper.data(), data, size);
    upper.length += size;
    upper.start = address;
    const auto after = std::next(next);
    auto node = m_blocks.extract(next);
    node.key() = address;
    m_hint = m_blocks.insert(after, std::move(node));
    m_size += size;
    return;
  }

  HexBlock block;
  block.buffer = BlockBuffer(size);
  std::memcpy(block.buffer.Data(), data, size);
  block.start = address;
  block.length = size;
  m_hint = m_blocks.emplace_hint(next, address, std::move(block));
  m_size += size;
}

void CHexFile::Clear() {
  std::lock_guard<std::mutex> lock(m_lock);
  m_checksumValid = false;
  m_blocks.clear();
  m_hint = m_blocks.end();
  m_size = 0;
}

void CHexFile::SetError(std::string message) {
  m_lastError = std::move(message);
}

std::string CHexFile::GetLastError() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_lastError;
}

// ---------------------------------------------------------------- queries

std::uint32_t CHexFile::GetFirstAddress() const {
  return m_blocks.empty() ? 0 : m_blocks.begin()->first;
}

std::uint32_t CHexFile::GetLastAddress() const {
  if (m_blocks.empty()) return 0;
  return static_cast<std::uint32_t>(m_blocks.rbegin()->second.end() - 1);
}

const HexBlock* CHexFile::FindBlock(std::uint32_t address) const {
  auto it = m_blocks.upper_bound(address);
  if (it != m_blocks.begin()) {
    const HexBlock& lower = std::prev(it)->second;
    if (lower.end() > address) return &lower;
  }
  return it == m_blocks.end() ? nullptr : &it->second;
}

int CHexFile::GetNextData(const std::uint8_t** data, std::uint32_t* address) const {
  const HexBlock* block = FindBlock(*address);
  if (block == nullptr) return 0;
  std::uint32_t offset = 0;
  if (block->start > *address) {
    *address = block->start;
  } else {
    offset = *address - block->start;
  }
  *data = block->data() + offset;
  return static_cast<int>(std::min<std::uint32_t>(block->length - offset, INT_MAX));
}

std::uint8_t CHexFile::GetByte(std::uint32_t address) const {
  const HexBlock* block = FindBlock(address);
  if (block == nullptr || block->start > address) return 0xFF;
  return block->data()[address - block->start];
}

void CHexFile::ReadRange(std::uint8_t* buffer, std::uint32_t address, int length, std::uint8_t fill) const {
  if (length <= 0) return;
  std::uint64_t current = address;
  std::size_t wanted = static_cast<std::size_t>(length);
  while (wanted > 0) {
    const HexBlock* block =
        current < kAddressSpace ? FindBlock(static_cast<std::uint32_t>(current)) : nullptr;
    if (block == nullptr) {
      std::memset(buffer, fill, wanted);
      return;
    }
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

void CHexFile::ForEachBlock(const std::function<void(const HexBlock&)>& visit) const {
  for (const auto& entry : m_blocks) visit(entry.second);
}

// ---------------------------------------------------------------- checksum

std::uint16_t CHexFile::CrcOfRange(Crc16Variant variant, std::uint16_t crc, std::uint64_t from,
                                   std::uint64_t to) const {
  std::uint64_t current = from;
  while (current < to) {
    const HexBlock* block =
        current < kAddressSpace ? FindBlock(static_cast<std::uint32_t>(current)) : nullptr;
    if (block == nullptr) return Crc16ComputeRun(variant, crc, 0xFF, to - current);
    if (block->start > current) {
      const std::uint64_t gapEnd = std::min<std::uint64_t>(to, block->start);
      crc = Crc16ComputeRun(variant, crc, 0xFF, gapEnd - current);
      current = gapEnd;
      if (current >= to) break;
    }
    const std::uint64_t stop = std::min<std::uint64_t>(to, block->end());
    crc = Crc16Compute(variant, crc, block->data() + (current - block->start),
                       static_cast<std::size_t>(stop - current));
    current = stop;
  }
  return crc;
}

std::uint32_t CHexFile::ComputeChecksum(const ChecksumInputs& inputs) {
  std::uint16_t crc = 0;
  Crc16Init(crc);
  crc = CrcOfRange(inputs.variant, crc, GetFirstAddress(), GetLastAddress());
  if (inputs.region1Length != 0) {
    crc = CrcOfRange(inputs.variant, crc, inputs.region1Start,
                     std::uint64_t{inputs.region1Start} + inputs.region1Length);
  }
  m_checksumInputs = inputs;
  m_checksum = crc;
  m_checksumValid = true;
  return crc;
}

std::uint32_t CHexFile::GetChecksum(const ChecksumInputs& inputs) {
  if (m_checksumValid && m_checksumInputs == inputs) return m_checksum;
  return ComputeChecksum(inputs);
}

// ---------------------------------------------------------------- loading

std::string CHexFile::LoadHex(int fd) {
  SetError({});
  m_position = 0;
  m_dataEnd = 0;
  m_endOfFile = false;
  m_lineCount = 0;
  Clear();

  std::unique_ptr<char[]> window(new (std::nothrow) char[kWindowSize + 1 + kWindowPadding]());
  if (!window) SetError(kMallocProblem);
  m_window = window.get();

  enum class Format { kUnknown, kIntel, kSRecord } format = Format::kUnknown;
  while (!HasError()) {
    if (m_dataEnd - m_position < kRefillBelow && !FillWindow(fd)) break;
    if (format == Format::kUnknown) {
      if (m_window[0] == ':') {
        format = Format::kIntel;
        m_base = 0;
      } else if (m_window[0] == 'S') {
        format = Format::kSRecord;
      } else {
        SetError(kUnknownFileType);
        break;
      }
    }
    const char c = m_window[m_position];
    if (c == '\0' || c == 0x1A) break;
    if (format == Format::kIntel) {
      ParseIntelRecord();
    } else {
      ParseSRecord();
    }
    ConsumeLineEnd();
  }
  m_window = nullptr;

  if (!HasError()) return {};
  Clear();
  return "Error in line " + std::to_string(m_lineCount + 1) + ": " + m_lastError;
}

bool CHexFile::FillWindow(int fd) {
  const std::size_t left = m_dataEnd - m_position;
  std::memmove(m_window, m_window + m_position, left);
  m_position = 0;
  m_dataEnd = left;
  while (!m_endOfFile && m_dataEnd < kWindowSize) {
    const ssize_t n = ::read(fd, m_window + m_dataEnd, kWindowSize - m_dataEnd);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      SetError(std::string("Read error: ") + std::strerror(errno));
      return false;
    }
    if (n == 0) {
      m_endOfFile = true;
      break;
    }
    m_dataEnd += static_cast<std::size_t>(n);
  }
  m_window[m_dataEnd] = '\0';
  return true;
}

bool CHexFile::ReadRecordBytes(std::uint8_t* out, int count) {
  // The window ends with a NUL, which is no hex digit: the scan stops there.
  const auto* p = reinterpret_cast<const unsigned char*>(m_window + m_position);
  std::uint8_t sum = m_sum;
  int i = 0;
#if defined(__SSE2__)
  for (; i + 8 <= count && DecodeHex16(p, out + i, sum); i += 8) p += 16;
#endif
  for (; i < count; ++i) {
    const int high = kHexDigits[p[0]];
    if (high < 0) {
      SetError(kExpectedHex);
      return false;
    }
    const int low = kHexDigits[p[1]];
    if (low < 0) {
      SetError(kExpectedHex);
      return false;
    }
    const auto value = static_cast<std::uint8_t>((high << 4) | low);
    out[i] = value;
    sum = static_cast<std::uint8_t>(sum + value);
    p += 2;
  }
  m_sum = sum;
  m_position += 2 * static_cast<std::size_t>(count);
  return true;
}

void CHexFile::ParseIntelRecord() {
  if (m_window[m_position] != ':') {
    SetError(kUnexpectedCharacter);
    return;
  }
  ++m_position;
  m_sum = 0;
  std::uint8_t head[4];
  if (!ReadRecordBytes(head, 4)) return;
  const int count = head[0];
  std::uint8_t data[256];
  if (!ReadRecordBytes(data, count + 1)) return;  // data and checksum
  if (m_sum != 0) {
    SetError(kChecksumError);
    return;
  }
  const std::uint32_t offset = (std::uint32_t{head[1]} << 8) | head[2];
  const std::uint8_t type = head[3];
  switch (type) {
    case 0x00:
      AddData(m_base + offset, count, data);
      break;
    case 0x02:
    case 0x04:
      if (count < 2) {
        SetError("Record type " + Hex8(type) + " too short: count " + Hex8(count) + ", expected at least 02");
        return;
      }
      m_base = (std::uint32_t{data[0]} << 8 | data[1]) << (type == 0x02 ? 4 : 16);
      break;
    default:
      break;  // end of file, start addresses and the rest: checked, not used
  }
}

void CHexFile::ParseSRecord() {
  m_sum = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(m_window + m_position);
  if (p[0] != 'S' || p[1] < 0x20 || p[1] >= 0x80) {
    SetError(kUnexpectedCharacter);
    return;
  }
  const char type = static_cast<char>(p[1]);
  m_position += 2;
  std::uint8_t count = 0;
  if (!ReadRecordBytes(&count, 1)) return;
  std::uint8_t bytes[256];
  if (!ReadRecordBytes(bytes, count)) return;  // address, data and checksum
  if (m_sum != 0xFF) {
    SetError(kChecksumError);
    return;
  }
  if (type < '1' || type > '3') return;  // header, counts, start addresses: checked, not used
  const int addressBytes = type - '0' + 1;
  if (count < addressBytes + 1) {
    SetError(std::string("S") + type + " record too short: count " + Hex8(count) + ", expected at least " +
             Hex8(static_cast<unsigned>(addressBytes + 1)));
    return;
  }
  std::uint32_t address = 0;
  for (int i = 0; i < addressBytes; ++i) address = (address << 8) | bytes[i];
  AddData(address, count - addressBytes - 1, bytes + addressBytes);
}

void CHexFile::ConsumeLineEnd() {
  if (HasError()) return;
  const char c = m_window[m_position];
  if (c == '\0' || c == 0x1A) return;
  if (c == '\r' || c == '\n') {
    ++m_lineCount;
    const char second = m_window[m_position + 1];
    if (second == '\r' || second == '\n') {
      m_position += 2;
      return;
    }
  }
  SetError(kExpectedLineEnd);
}

std::string CHexFile::LoadBin(int fd, std::uint32_t address) {
  std::vector<std::uint8_t> buffer(kWriteBufferSize);
  std::uint64_t current = address;
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return kLoadBinReadFailed;
    if (n == 0) return {};
    for (std::size_t offset = 0; offset < static_cast<std::size_t>(n); offset += kBinaryPiece) {
      const std::size_t piece = std::min(kBinaryPiece, static_cast<std::size_t>(n) - offset);
      if (current + piece > kAddressSpace) {
        std::string message = "Data loaded at " + Hex32(address) + " runs past address 0xFFFFFFFF after " +
                              std::to_string(current - address) + " bytes";
        std::lock_guard<std::mutex> lock(m_lock);
        SetError(message);
        return message;
      }
      AddData(static_cast<std::uint32_t>(current), static_cast<int>(piece), buffer.data() + offset);
      current += piece;
    }
  }
}

// ---------------------------------------------------------------- writing

std::string CHexFile::SaveHex(int fd, int format) {
  FileWriter writer(fd);
  if (format == kFormatIntelHex) {
    // Extended segment addresses reach up to 0x10FFEF; an image beyond what
    // they can express is written with extended linear addresses instead.
    bool segments = true;
    {
      std::uint32_t base = 0;
      for (const auto& [start, block] : m_blocks) {
        for (std::uint64_t a = start; a < block.end() && segments; a += kMaxRecordBytes) {
          if (a > std::uint64_t{base} + 0xFF00) {
            base = static_cast<std::uint32_t>(a) & ~0xFu;
            segments = base <= 0xFFFF0;
          }
        }
        if (!segments) break;
      }
    }
    std::uint32_t base = 0;
    for (const auto& [start, block] : m_blocks) {
      std::uint64_t address = start;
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
        WriteIntelRecord(writer, 0x00, static_cast<std::uint16_t>(address - base), data, count);
        data += count;
        address += count;
      }
    }
    WriteIntelRecord(writer, 0x01, 0, nullptr, 0);
  } else if (format == kFormatSRecord) {
    for (const auto& [start, block] : m_blocks) {
      std::uint64_t address = start;
      const std::uint8_t* data = block.data();
      while (address < block.end()) {
        const std::size_t count =
            static_cast<std::size_t>(std::min<std::uint64_t>(kMaxRecordBytes, block.end() - address));
        const std::uint64_t last = address + count - 1;
        const int type = last <= 0xFFFF ? 1 : last <= 0xFFFFFF ? 2 : 3;
        WriteSRecord(writer, type, type + 1, static_cast<std::uint32_t>(address), data, count);
        data += count;
        address += count;
      }
    }
    WriteSRecord(writer, 9, 2, 0, nullptr, 0);
  }
  const bool written = writer.Flush();
  {
    std::lock_guard<std::mutex> lock(m_lock);
    SetError({});
  }
  if (!written) return std::string("SaveHex: write failed: ") + std::strerror(writer.Errno());
  return {};
}

std::string CHexFile::SaveBin(int fd, std::uint32_t first, std::uint32_t last) const {
  if (first > last) return {};
  // Gaps go out as 0xFF and the image's runs straight from its blocks, in
  // large writes; the bytes are those of 256-byte ReadRange steps.
  FileWriter writer(fd);
  std::uint64_t address = first;
  const std::uint64_t end = std::uint64_t{last} + 1;
  while (address < end) {
    const HexBlock* block = FindBlock(static_cast<std::uint32_t>(address));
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
  return writer.Flush() ? std::string() : kSaveBinError;
}

CHexFile& GetHexFile() {
  static CHexFile image;
  return image;
}
