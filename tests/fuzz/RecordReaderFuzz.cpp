// The record reader alone, against a plain reference reader written for
// clarity: for any bytes as a file, the same data records in the same order
// and the same first error with the same line. Each input is read as it is
// and, one in four, again behind valid filler lines that put it across the
// reader's window refill (about 59,000 bytes in), so that the window's moves
// meet every kind of record and error.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "library/image/CHexRecordReader.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

struct Record {
  std::uint32_t address;
  std::vector<std::uint8_t> bytes;
  bool operator==(const Record&) const = default;
};

// The sink refuses some addresses, so that refusals end reads too.
bool Refused(std::uint32_t address) {
  return address % 251 == 250;
}
const char* const kRefusal = "refused by the sink";

class RecordingSink : public CHexRecordReader::ISink {
 public:
  std::string AddData(std::uint32_t address, std::uint32_t size, const std::uint8_t* data) override {
    Check(size > 0);
    if (Refused(address)) return kRefusal;
    records.push_back({address, std::vector<std::uint8_t>(data, data + size)});
    return {};
  }
  std::vector<Record> records;
};

std::string HexByte(unsigned value) {
  const char* digits = "0123456789ABCDEF";
  return {digits[(value >> 4) & 15], digits[value & 15]};
}

// The grammar read straight from the text, one character at a time.
class Reference {
 public:
  // `skipLines` lines of `skipBytes` in all, known to hold ignored records,
  // are passed over.
  Reference(const std::string& text, std::size_t skipBytes, int skipLines)
      : m_text(text), m_pos(skipBytes), m_lines(skipLines) {}

  // "" or "Error in line N: message".
  std::string Read() {
    const int first = At(0);
    if (first != ':' && first != 'S') return Fail(CHexRecordReader::kUnknownFileType);
    while (m_error.empty()) {
      const int c = At(m_pos);
      if (c == 0 || c == 0x1A) break;
      if (first == ':' ? !IntelRecord() : !SRecord()) break;
      LineEnd();
    }
    if (m_error.empty()) return {};
    return "Error in line " + std::to_string(m_lines + 1) + ": " + m_error;
  }

  std::vector<Record> records;

 private:
  int At(std::size_t i) const { return i < m_text.size() ? static_cast<unsigned char>(m_text[i]) : 0; }

  std::string Fail(const std::string& message) {
    m_error = message;
    return "Error in line " + std::to_string(m_lines + 1) + ": " + m_error;
  }

  static int Digit(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  }

  bool Byte(std::uint8_t& value) {
    const int high = Digit(At(m_pos));
    const int low = Digit(At(m_pos + 1));
    if (high < 0 || low < 0) {
      m_error = CHexRecordReader::kExpectedHex;
      return false;
    }
    value = static_cast<std::uint8_t>(high * 16 + low);
    m_sum = static_cast<std::uint8_t>(m_sum + value);
    m_pos += 2;
    return true;
  }

  bool Bytes(std::vector<std::uint8_t>& out, int count) {
    out.resize(static_cast<std::size_t>(count));
    for (auto& b : out) {
      if (!Byte(b)) return false;
    }
    return true;
  }

  bool Add(std::uint32_t address, const std::vector<std::uint8_t>& data) {
    if (data.empty()) return true;
    if (Refused(address)) {
      m_error = kRefusal;
      return false;
    }
    records.push_back({address, data});
    return true;
  }

  bool IntelRecord() {
    if (At(m_pos) != ':') {
      m_error = CHexRecordReader::kUnexpectedCharacter;
      return false;
    }
    ++m_pos;
    m_sum = 0;
    std::vector<std::uint8_t> head;
    std::vector<std::uint8_t> data;
    std::uint8_t checksum = 0;
    if (!Bytes(head, 4) || !Bytes(data, head[0]) || !Byte(checksum)) return false;
    if (m_sum != 0) {
      m_error = CHexRecordReader::kChecksumError;
      return false;
    }
    const unsigned type = head[3];
    if (type == 0) return Add(m_base + head[1] * 256u + head[2], data);
    if (type == 2 || type == 4) {
      if (data.size() < 2) {
        m_error = "Record type " + HexByte(type) + " too short: count " + HexByte(head[0]) +
                  ", expected at least 02";
        return false;
      }
      m_base = (data[0] * 256u + data[1]) * (type == 2 ? 16u : 65536u);
    }
    return true;
  }

  bool SRecord() {
    m_sum = 0;
    const int type = At(m_pos + 1);
    if (At(m_pos) != 'S' || type < 0x20 || type >= 0x80) {
      m_error = CHexRecordReader::kUnexpectedCharacter;
      return false;
    }
    m_pos += 2;
    std::uint8_t count = 0;
    std::vector<std::uint8_t> bytes;
    if (!Byte(count) || !Bytes(bytes, count)) return false;
    if (m_sum != 0xFF) {
      m_error = CHexRecordReader::kChecksumError;
      return false;
    }
    if (type < '1' || type > '3') return true;
    const int addressBytes = type - '0' + 1;
    if (count < addressBytes + 1) {
      m_error = std::string("S") + static_cast<char>(type) + " record too short: count " + HexByte(count) +
                ", expected at least " + HexByte(static_cast<unsigned>(addressBytes + 1));
      return false;
    }
    std::uint32_t address = 0;
    for (int i = 0; i < addressBytes; ++i) address = address * 256 + bytes[static_cast<std::size_t>(i)];
    return Add(address, {bytes.begin() + addressBytes, bytes.end() - 1});
  }

  void LineEnd() {
    const int c = At(m_pos);
    if (c == 0 || c == 0x1A) return;
    if (c == '\r' || c == '\n') {
      ++m_lines;
      const int second = At(m_pos + 1);
      if (second == '\r' || second == '\n') {
        m_pos += 2;
        return;
      }
    }
    m_error = CHexRecordReader::kExpectedLineEnd;
  }

  const std::string& m_text;
  std::string m_error;
  std::size_t m_pos = 0;
  int m_lines = 0;
  std::uint32_t m_base = 0;
  std::uint8_t m_sum = 0;
};

int MemFd() {
  const int fd = memfd_create("fuzz", 0);
  Check(fd >= 0);
  return fd;
}

void CompareWithReference(int fd, const std::string& text, std::size_t fillerBytes = 0, int fillerLines = 0) {
  Check(ftruncate(fd, 0) == 0);
  Check(pwrite(fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size()));
  Check(lseek(fd, 0, SEEK_SET) == 0);

  CHexRecordReader reader;
  RecordingSink sink;
  const std::string result = reader.Read(fd, sink);
  Reference reference(text, fillerBytes, fillerLines);
  const std::string expected = reference.Read();
  Check(result == expected);
  Check(sink.records == reference.records);
  Check(result.empty() == reader.Message().empty());
  if (!result.empty()) {
    Check(result == "Error in line " + std::to_string(reader.Line()) + ": " + reader.Message());
  }
}

// Ignored records of `bytes` characters in all (one less for S-records when
// odd: their lines have even lengths), and their number of lines.
std::pair<std::string, int> Filler(char format, std::size_t bytes) {
  std::string filler;
  int lines = 0;
  if (format == ':') {
    // ":00000001FF" lines of 13 characters, and one start address record
    // (type 05) of 13 + 2n characters that makes up the rest.
    std::size_t count = bytes / 13;
    if ((bytes - 13 * count) % 2 != 0) --count;
    const std::size_t n = (bytes - 13 * count) / 2;
    for (std::size_t i = 1; i < count; ++i) filler += ":00000001FF\r\n";
    filler += ":" + HexByte(static_cast<unsigned>(n)) + "000005" + std::string(2 * n, '0') +
              HexByte(0x100 - ((n + 5) & 0xFF)) + "\r\n";
    lines = static_cast<int>(count);
  } else {
    // "S9030000FC" lines of 12 characters, and one header record (S0) of
    // 12 + 2n characters.
    const std::size_t count = bytes / 12;
    const std::size_t n = (bytes - 12 * count) / 2;
    filler += "S0" + HexByte(static_cast<unsigned>(n + 3)) + "0000" + std::string(2 * n, '0') +
              HexByte(~(n + 3) & 0xFF) + "\r\n";
    for (std::size_t i = 1; i < count; ++i) filler += "S9030000FC\r\n";
    lines = static_cast<int>(count);
  }
  Check(filler.size() == bytes || (format == 'S' && filler.size() == bytes - 1));
  return {filler, lines};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const int fd = MemFd();
  const std::string text(reinterpret_cast<const char*>(data), size);
  CompareWithReference(fd, text);

  // One input in four again, behind ignored records that put its byte at
  // a chosen offset (below 1000) last in the reader's first window: the
  // window is refilled within the filler or the input, and a reader that
  // refilled too late would cut a record at the window's end. (A whole
  // window costs more than the rest of the run, hence one in four.)
  std::size_t hash = 0;
  for (std::size_t i = 0; i < size; ++i) hash = hash * 31 + data[i];
  if (size > 0 && (data[0] == ':' || data[0] == 'S') && hash % 4 == 0) {
    const std::size_t offset = (hash / 4) % std::min<std::size_t>(size, 1000);
    const auto [filler, lines] =
        Filler(static_cast<char>(data[0]), CHexRecordReader::kWindowSize - 1 - offset);
    CompareWithReference(fd, filler + text, filler.size(), lines);
  }
  return 0;
}
