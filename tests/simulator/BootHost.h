// The host's side of the boot loader's frames, written for the tests from the
// wire format alone (it shares no code with the simulator): frames to send,
// and the answers cut out of what comes back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qor::sim::test {

using Bytes = std::vector<std::uint8_t>;

// Frame modes: 0 serial (one length byte), 1 USB HID and 2 full-speed USB
// (high byte twice, low byte twice).
inline std::string HostFrame(int mode, int command, const Bytes& data = {}, std::uint8_t control = 0x00) {
  std::string f(1, '\x68');
  const std::size_t n = data.size();
  if (mode == 0) {
    f += static_cast<char>(n);
    f += static_cast<char>(n);
  } else {
    f += static_cast<char>(n >> 8);
    f += static_cast<char>(n >> 8);
    f += static_cast<char>(n & 0xFF);
    f += static_cast<char>(n & 0xFF);
  }
  f += '\x68';
  f += static_cast<char>(control);
  f += '\0';
  f += static_cast<char>(command);
  unsigned sum = control + command;
  for (std::uint8_t b : data) {
    f += static_cast<char>(b);
    sum += b;
  }
  f += static_cast<char>(sum & 0xFF);
  f += '\x16';
  return f;
}

inline void Le32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
inline void Le16(Bytes& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline Bytes Args32(std::initializer_list<std::uint32_t> values) {
  Bytes b;
  for (std::uint32_t v : values) Le32(b, v);
  return b;
}
inline std::uint32_t Get32(const Bytes& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
inline std::uint16_t Get16(const Bytes& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

// One answer of the boot loader: the acknowledgement, or a reply frame.
struct Answer {
  bool ack = false;
  int command = -1;
  Bytes data;
  bool operator==(const Answer&) const = default;
};

inline Answer Ack() {
  return Answer{true, -1, {}};
}
inline Answer Reply(int command, Bytes data = {}) {
  return Answer{false, command, std::move(data)};
}

// Cuts the answers out of `bytes` (mode as above). Strict: anything that is
// not an answer, a reply frame whose control byte is not 0x80, or a wrong
// check byte gives nothing. `rest` receives an unfinished tail.
inline std::optional<std::vector<Answer>> ParseAnswers(int mode, const std::string& bytes,
                                                       std::string* rest = nullptr) {
  std::vector<Answer> answers;
  std::size_t i = 0;
  const auto byte = [&](std::size_t at) { return static_cast<std::uint8_t>(bytes[at]); };
  while (i < bytes.size()) {
    if (byte(i) == 0x90) {
      answers.push_back(Ack());
      ++i;
      continue;
    }
    if (byte(i) != 0x68) return std::nullopt;
    const std::size_t head = mode == 0 ? 4 : 6;
    if (i + head + 3 > bytes.size()) break;
    std::size_t n;
    if (mode == 0) {
      if (byte(i + 1) != byte(i + 2)) return std::nullopt;
      n = byte(i + 1);
    } else {
      if (byte(i + 1) != byte(i + 2) || byte(i + 3) != byte(i + 4)) return std::nullopt;
      n = byte(i + 1) * 256u + byte(i + 3);
    }
    if (byte(i + head - 1) != 0x68) return std::nullopt;
    if (i + head + 3 + n + 2 > bytes.size()) break;
    const std::size_t c = i + head;
    if (byte(c) != 0x80) return std::nullopt;
    unsigned sum = byte(c) + byte(c + 1) + byte(c + 2);
    Answer a;
    a.command = byte(c + 2);
    for (std::size_t k = 0; k < n; ++k) {
      a.data.push_back(byte(c + 3 + k));
      sum += byte(c + 3 + k);
    }
    if (byte(c + 3 + n) != (sum & 0xFF) || byte(c + 4 + n) != 0x16) return std::nullopt;
    answers.push_back(std::move(a));
    i = c + 5 + n;
  }
  if (rest != nullptr) {
    *rest = bytes.substr(i);
  } else if (i != bytes.size()) {
    return std::nullopt;
  }
  return answers;
}

// The run-length decoder of the host, written from its description: literals
// are copied; three equal literals x x x make the next byte a count n, every
// following byte equal to x adds 256, the first one that differs ends it (n
// copies, then that byte as a literal; after a run the two previous literals
// are x and the ending byte). Input that ends while the count is extended
// gives 256 more copies when the count is a non-zero multiple of 256.
inline Bytes DecodeRunLength(const Bytes& in) {
  Bytes out;
  int prev1 = -1;
  int prev2 = -1;
  std::size_t i = 0;
  while (i < in.size()) {
    const std::uint8_t x = in[i++];
    out.push_back(x);
    const bool triple = prev1 == x && prev2 == x;
    prev1 = prev2;
    prev2 = x;
    if (!triple) continue;
    if (i == in.size()) break;
    std::size_t n = in[i++];
    bool extended = false;
    while (i < in.size() && in[i] == x) {
      n += 256;
      ++i;
      extended = true;
    }
    if (i == in.size()) {
      if (extended && n % 256 == 0) n += 256;
      out.insert(out.end(), n, x);
      break;
    }
    out.insert(out.end(), n, x);
    const std::uint8_t y = in[i++];
    out.push_back(y);
    prev1 = x;
    prev2 = y;
  }
  return out;
}

}  // namespace qor::sim::test
