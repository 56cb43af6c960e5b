// Whatever a remote sends back, in whatever pieces and with whatever silences,
// the device session must stay inside the caller's buffers and its own, and
// every operation must end.
//
// Input: byte 0 picks the operation, bytes 1..2 its parameter; the rest is
// what the remote sends, as pieces: a length byte (0..254) followed by that
// many bytes, or 255 for one read that times out. After the input the
// remote is silent.
#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "library/device/CRemoteDevice.h"
#include "library/device/DeviceInformation.h"

namespace {

class FuzzInputPort : public CCommPort {
 public:
  FuzzInputPort(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

  int CountDevices() override { return 1; }
  bool Open(int port, int timeoutMs, int) override {
    m_open = true;
    m_portNumber = port;
    m_timeoutMs = timeoutMs;
    return true;
  }
  bool Close() override {
    const bool was = m_open;
    m_open = false;
    return was;
  }
  bool IsOpen() override { return m_open; }
  bool Purge(int) override { return m_open; }
  bool SendBreak(int) override { return false; }
  bool SetTimeout(int timeout, int* previous) override {
    if (previous) *previous = m_timeoutMs;
    m_timeoutMs = timeout;
    return m_open;
  }
  bool Read(void* buffer, int length, int* got) override {
    if (got) *got = 0;
    if (!m_open || length < 0 || (buffer == nullptr && length > 0)) return false;
    const int n = Take(static_cast<std::uint8_t*>(buffer), length);
    if (got) *got = n;
    return n == length;
  }
  // What is left of the current piece.
  int ReadAvailable(void* buffer, int max) override {
    if (!m_open || max < 0 || (buffer == nullptr && max > 0)) return -1;
    const std::size_t take = std::min<std::size_t>(m_pieceLeft, static_cast<std::size_t>(max));
    if (take > 0) std::memcpy(buffer, m_data + m_pos, take);
    m_pos += take;
    m_pieceLeft -= take;
    return static_cast<int>(take);
  }
  bool Write(const void*, int length, int* written) override {
    if (written) *written = m_open ? length : 0;
    return m_open && length >= 0;
  }

 private:
  int Take(std::uint8_t* out, int length) {
    int n = 0;
    while (n < length) {
      if (m_pieceLeft == 0) {
        if (n > 0 || m_pos >= m_size) break;  // a read ends with its piece; silence after the input
        const std::uint8_t header = m_data[m_pos++];
        if (header == 255) break;  // this read times out
        m_pieceLeft = std::min<std::size_t>(header, m_size - m_pos);
        if (m_pieceLeft == 0) break;
      }
      const std::size_t take = std::min<std::size_t>(m_pieceLeft, static_cast<std::size_t>(length - n));
      std::memcpy(out + n, m_data + m_pos, take);
      m_pos += take;
      m_pieceLeft -= take;
      n += static_cast<int>(take);
    }
    return n;
  }

  const std::uint8_t* m_data;
  std::size_t m_size;
  std::size_t m_pos = 0;
  std::size_t m_pieceLeft = 0;
  bool m_open = false;
};

class FuzzInputDevice : public CRemoteDevice {
 public:
  FuzzInputDevice(const std::uint8_t* data, std::size_t size) : CRemoteDevice(DeviceModelFor(0)) {
    m_port = std::make_unique<FuzzInputPort>(data, size);
  }
};

// The caller's buffers: exactly as large as the library's documentation asks,
// on the heap so that AddressSanitizer sees one byte beyond.
constexpr std::size_t kReplyBuffer = 4097;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The session's fixed pauses shrink to almost nothing.
  setenv("QORCOM_TIME_SCALE", "0.001", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::uint8_t operation = data[0];
  const int parameter = data[1] | (data[2] << 8);
  FuzzInputDevice device(data + 3, size - 3);
  std::vector<char> reply(kReplyBuffer);

  switch (operation % 10) {
    case 0:
      GetProductInformation(device, reply.data(), 1);
      break;
    case 1:
      GetBootInformation(device, reply.data(), 1);
      break;
    case 2:
      GetApplicationInformation(device, reply.data(), 1);
      break;
    case 3:
      GetCFinformation(device, static_cast<std::int16_t>(parameter), reply.data(), 1);
      break;
    case 4:
      GetBatteryLevel(device, 1);
      break;
    case 5:
      SendCommandQuery(device, "GCFI", 1, reply.data(), 1, parameter % 3000);
      break;
    case 6: {
      // A learnt code into a buffer of exactly the given capacity.
      const int capacity = parameter % 4097;
      std::vector<std::uint8_t> code(static_cast<std::size_t>(std::max(capacity, 1)));
      int learnt = capacity;
      device.Port()->Open(1, 1000, 19200);
      device.LearnIRCode((operation & 0x80) != 0, code.data(), &learnt);
      break;
    }
    case 7: {
      device.Port()->Open(1, 1000, 19200);
      const std::vector<std::uint8_t> code(static_cast<std::size_t>(parameter % 2048), 0x5A);
      device.SendIRCode(1, 2, 3, static_cast<int>(code.size()), code.data());
      device.StopIRCode();
      break;
    }
    case 8: {
      device.Port()->Open(1, 1000, 19200);
      std::vector<char> line(static_cast<std::size_t>(std::max(parameter % 300, 1)));
      device.Port()->ReadLine(line.data(), static_cast<int>(line.size()));
      break;
    }
    case 9: {
      device.Port()->Open(1, 1000, 19200);
      device.Port()->WaitForText((operation & 0x80) != 0 ? "OK" : "Device Started - OK");
      if (device.ParseReply(device.ReadReply())) {
        for (int i = -1; i < 16; ++i) device.GetReplyField(i);
      }
      break;
    }
  }
  return 0;
}
