// A serial port with the read and write time-out rules the serial link was
// written for.
//
// Time-outs (all in scaled milliseconds, see Clock.h):
//  - read interval kMaxDword with both read totals 0: a read returns at once
//    with whatever is buffered;
//  - otherwise a read returns when the requested count has arrived, or when
//    the total (multiplier x count + constant, if not 0) has run out since the
//    call started, or, once a byte has arrived, when no further byte came for
//    the interval (if not 0); fewer bytes than asked is a short read, not an
//    error. With no time-out set at all a read waits for the whole count.
//  - a write completes, or gives up after its total (multiplier x count +
//    constant, if not 0) with the count written so far.
// Errors (the device vanished, an I/O error) are false results.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qor::platform {

constexpr std::uint32_t kMaxDword = 0xFFFFFFFFu;

enum class Parity { None = 0, Odd = 1, Even = 2 };

struct LineSettings {
  std::uint32_t baud = 9600;
  int dataBits = 8;  // 5..8
  Parity parity = Parity::None;
  int stopBits = 1;  // 1 or 2
  bool hardwareFlowControl = false;
  bool softwareFlowControl = false;
  bool operator==(const LineSettings&) const = default;
};

struct SerialTimeouts {
  std::uint32_t readInterval = 0;
  std::uint32_t readTotalMultiplier = 0;
  std::uint32_t readTotalConstant = 0;
  std::uint32_t writeTotalMultiplier = 0;
  std::uint32_t writeTotalConstant = 0;
};

enum class OpenResult { Ok, NotFound, Failed };

// Device path of a port name: "COM<n>" is taken from the environment variable
// QORCOM_COM<n> when it is set, else /dev/ttyS<n-1>. Any other name is used as
// it stands. Empty for names that cannot denote a port (COM0, COM-1).
std::string ResolvePortName(const std::string& name);

// Termios speed for a baud rate; false for rates the terminal layer lacks.
bool BaudToSpeed(std::uint32_t baud, unsigned* speed);
bool SpeedToBaud(unsigned speed, std::uint32_t* baud);

class SerialDevice {
 public:
  SerialDevice() = default;
  ~SerialDevice();
  SerialDevice(const SerialDevice&) = delete;
  SerialDevice& operator=(const SerialDevice&) = delete;

  // Opens for reading and writing; a port already opened by another process
  // (or another SerialDevice) fails as in use.
  OpenResult Open(const std::string& portName);
  void Close();
  bool IsOpen() const { return m_fd >= 0; }
  // The open device is a terminal (a serial port or a pseudo-terminal), not a
  // file, pipe or other device that merely opens.
  bool IsTerminal() const { return m_fd >= 0 && m_isTerminal; }

  bool GetLineSettings(LineSettings* settings) const;
  // Applies rate, format and flow control, raw mode, receiver on, modem
  // control lines ignored. False when the terminal refuses them.
  bool SetLineSettings(const LineSettings& settings);

  bool GetTimeouts(SerialTimeouts* timeouts) const;
  bool SetTimeouts(const SerialTimeouts& timeouts);

  bool Read(void* buffer, std::size_t length, std::size_t* got);

  // Waits up to `timeoutMs` scaled milliseconds until one of the open
  // `devices` has input to read (null entries and closed devices are
  // skipped). kInput also when a device hung up or failed: its next read
  // tells. kTimeout when nothing came, at once when no device is open.
  enum class Wait { kInput, kTimeout };
  static Wait WaitForInput(const SerialDevice* const* devices, std::size_t count, std::uint32_t timeoutMs);
  bool Write(const void* data, std::size_t length, std::size_t* written);
  bool SetBreak(bool on);

 private:
  int m_fd = -1;
  bool m_isTerminal = false;
  SerialTimeouts m_timeouts;
};

}  // namespace qor::platform
