#include "library/image/CHexRecordReader.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <new>

#include "library/image/HexText.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// A record line is at most about 530 characters; below this many unparsed
// bytes the reader refills the window, so a record never straddles its end.
constexpr std::size_t kRefillBelow = 1000;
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

}  // namespace

std::string CHexRecordReader::Read(int fd, ISink& sink) {
  m_sink = &sink;
  m_error.clear();
  m_position = 0;
  m_dataEnd = 0;
  m_endOfFile = false;
  m_lineCount = 0;
  m_base = 0;
  m_sum = 0;

  // Held for one read only: between reads the reader costs nothing.
  m_window.reset(new (std::nothrow) char[kWindowSize + 1 + kWindowPadding]());
  if (!m_window) SetError(kMallocProblem);

  Format format = Format::kUnknown;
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
  m_window.reset();
  m_sink = nullptr;

  if (!HasError()) return {};
  return "Error in line " + std::to_string(Line()) + ": " + m_error;
}

void CHexRecordReader::SetError(std::string message) {
  m_error = std::move(message);
}

bool CHexRecordReader::FillWindow(int fd) {
  char* window = m_window.get();
  const std::size_t left = m_dataEnd - m_position;
  std::memmove(window, window + m_position, left);
  m_position = 0;
  m_dataEnd = left;
  while (!m_endOfFile && m_dataEnd < kWindowSize) {
    const ssize_t n = ::read(fd, window + m_dataEnd, kWindowSize - m_dataEnd);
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
  window[m_dataEnd] = '\0';
  return true;
}

bool CHexRecordReader::ReadRecordBytes(std::uint8_t* out, int count) {
  // The window ends with a NUL, which is no hex digit: the scan stops there.
  const auto* p = reinterpret_cast<const unsigned char*>(m_window.get() + m_position);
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

void CHexRecordReader::Deliver(std::uint32_t address, std::uint32_t size, const std::uint8_t* data) {
  if (size == 0) return;
  std::string refused = m_sink->AddData(address, size, data);
  if (!refused.empty()) SetError(std::move(refused));
}

void CHexRecordReader::ParseIntelRecord() {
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
      // No wrap: a segment base is below 0x100000, a linear one at most 0xFFFF0000.
      Deliver(m_base + offset, static_cast<std::uint32_t>(count), data);
      break;
    case 0x02:
    case 0x04:
      if (count < 2) {
        SetError("Record type " + Hex8(type) + " too short: count " + Hex8(static_cast<unsigned>(count)) +
                 ", expected at least 02");
        return;
      }
      m_base = (std::uint32_t{data[0]} << 8 | data[1]) << (type == 0x02 ? 4 : 16);
      break;
    default:
      break;  // end of file, start addresses and the rest: checked, not used
  }
}

void CHexRecordReader::ParseSRecord() {
  m_sum = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(m_window.get() + m_position);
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
  Deliver(address, static_cast<std::uint32_t>(count - addressBytes - 1), bytes + addressBytes);
}

void CHexRecordReader::ConsumeLineEnd() {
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
