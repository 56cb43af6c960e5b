// The serial ports of the flash link: COM1..COM15 in slots 0..14, each set to
// the boot loader's line format (8 data bits, odd parity, one stop bit, no
// flow control) at the configured rate.
//
// Frames go out on every open port. A write never waits for the line: what
// the port does not take at once is kept in a queue of the port's own and
// written by later calls of Flush, so the caller may reuse its buffer at
// once and frames leave each port whole and in order. Reads never block.
//
// Used by one thread at a time (the flash link thread, or the caller before
// that thread starts).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/SerialDevice.h"

class CHexloadSerialPorts {
 public:
  static constexpr int kPortCount = 15;
  // Bytes a port may hold back before further frames for it are dropped: a
  // port whose line does not drain loses frames, never memory.
  static constexpr std::size_t kMaxPending = 16 * 4120;
  // Longest wait of one write for room in the port's output queue (scaled ms).
  static constexpr std::uint32_t kWriteWaitMs = 1;

  // Opens COM<index + 1> at `baud`; the error text, or null. A port that
  // opens but cannot be set up is closed again.
  const char* Open(int index, int baud);
  void CloseAll();
  bool IsOpen(int index) const;
  int OpenCount() const;

  // Queues `data` on every open port and writes what each takes now.
  void Write(const std::uint8_t* data, std::size_t length);
  // Writes what the ports held back.
  void Flush();
  // Bytes held back on port `index`.
  std::size_t Pending(int index) const;
  // Reads from the first port in slot order that has data; 0 when none has.
  int Read(std::uint8_t* buffer, int length);
  // Waits up to `ms` scaled milliseconds for input on any open port, and not
  // at all while a port holds back output (it needs the next step to drain).
  // True when input (or a failure to read about) may be there.
  bool WaitForInput(std::uint32_t ms) const;

 private:
  struct Slot {
    qor::platform::SerialDevice device;
    std::vector<std::uint8_t> pending;
  };
  static void FlushSlot(Slot& slot);

  std::array<Slot, kPortCount> m_slots;
};
