// A program of the remote that talks over its UART: the application firmware
// now, the boot loader later. It sees only bytes and time, never the
// transport that carries them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "CLineSettings.h"

namespace qor::sim {

class CUartProgram {
 public:
  virtual ~CUartProgram() = default;

  // The line format the program's UART is set to.
  virtual CLineSettings UartSettings() const = 0;

  // Bytes received in the program's own line format, at tick `now`
  // (scaled milliseconds of qor::platform::TickCount).
  virtual void Receive(const std::uint8_t* data, std::size_t size, std::uint32_t now) = 0;

  // Characters arrived that the UART could not frame (the host's line format differs).
  virtual void LineError(std::uint32_t now) = 0;

  // Runs what is due at `now`: time-outs, delayed answers.
  virtual void Tick(std::uint32_t now) = 0;

  // The next tick at which Tick has something to do, if any.
  virtual std::optional<std::uint32_t> NextTimer() const = 0;
};

}  // namespace qor::sim
