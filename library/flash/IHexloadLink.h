// The two sides of the seam between the flash link (the link thread and its
// ports) and the protocol above it.
#pragma once

#include <cstdint>

// What the protocol asks of the link. Called on the link thread only.
class IHexloadTransmitter {
 public:
  virtual ~IHexloadTransmitter() = default;
  // Appends one byte to the transmit buffer; a byte beyond its 4120 is dropped.
  virtual void PutByte(std::uint8_t byte) = 0;
  // Writes the transmit buffer to the link and empties it; nothing when empty.
  virtual void SendBuffer() = 0;
  // Empties the transmit buffer without writing it.
  virtual void DiscardBuffer() = 0;
  // Read time-out of the full-speed USB link, milliseconds.
  virtual void SetUsbReadTimeout(int ms) = 0;
};

// What the link hands up: received bytes and the protocol clock. Called on
// the link thread only.
class IHexloadLinkClient {
 public:
  virtual ~IHexloadLinkClient() = default;
  // The frame receiver: false when it refuses the byte (the link then drops
  // the rest of the chunk).
  virtual bool OnByte(std::uint8_t byte) = 0;
  // Length of the chunk about to be fed (USB links only: a frame must come
  // whole within one chunk there).
  virtual void SetRxChunkLength(int length) = 0;
  // One protocol tick: time-outs, the next job, the checksum's wait.
  virtual void Tick() = 0;
  // Every job ends with "Comunication was canceled" (a HID remote is gone).
  virtual void Cancel() = 0;
};
