// The byte link under the command protocol: the interface every device object
// holds. Serial ports, the USB driver's pipes and USB HID implement it.
//
// All operations run on the caller's thread and, except ReadAvailable, block
// until they finish or time out. Failures are false results (-1 for ReadByte
// and ReadAvailable); a link never records a library error code. Every
// operation except IsOpen, CountDevices, IsAlive and the destructor fails at
// once on a closed link. `got` and `written` may be null; when given, they
// receive a count on every path, 0 when the call failed before moving a byte.
//
// Reading. Read(buffer, length, got) copies at most `length` bytes, never
// more, and reports their count in `got` whether it returns true or false;
// the bytes of a false read are valid input, not garbage. What true means
// differs between the links, and the device session depends on it:
//  - serial and HID links: true only when all `length` bytes came within the
//    time-out. A read that runs out of time returns false with the bytes that
//    did come (a short read). Whatever the read did not take stays in the
//    driver or the receive ring for the next read.
//  - USB pipe link: true when at least one byte came. A read takes bytes from
//    one USB transfer only, so it may return fewer than `length` bytes with
//    true; the unread rest of that transfer is held by the link and handed
//    out by the following reads (and by ReadAvailable) before the next
//    transfer is asked for. False only when nothing came within the
//    time-out, or the device failed.
//  - `length` 0 on an open link is true with nothing taken.
// So a reader that collects until the remote falls quiet (the device
// session's reply collector: read until a read is false) ends at the first
// short read on serial and HID, and at the first read that gets nothing on
// the pipe link, by which time every transfer of a reply has been taken. A
// reader of single bytes (ReadByte, ReadLine, ReadTerm) sees the same byte
// stream on every link.
#pragma once

#include <cstdint>

#include "library/link/CHidReceiver.h"

class CCommPort {
 public:
  // What the command protocol opens its link with and waits for a reply:
  // 1000 ms and 19200 baud (the USB links take the rate and ignore it).
  static constexpr int kCommandTimeoutMs = 1000;
  static constexpr int kCommandBaud = 19200;

  CCommPort() = default;
  virtual ~CCommPort() = default;
  CCommPort(const CCommPort&) = delete;
  CCommPort& operator=(const CCommPort&) = delete;

  virtual int CountDevices() = 0;
  virtual bool Open(int port, int timeoutMs, int baud) = 0;
  virtual bool Close() = 0;
  virtual bool IsOpen() = 0;
  // Close and open again on the remembered port with kCommandTimeoutMs and
  // kCommandBaud; false at the first step that fails (so false on a closed
  // link).
  virtual bool Reopen();
  // Discards pending input, reading with `timeout` for the duration; the
  // previous time-out is restored. Held input (see DropHeldInput) goes too.
  virtual bool Purge(int timeout) = 0;
  virtual bool SendBreak(int ms) = 0;
  virtual bool SetTimeout(int timeout, int* previous) = 0;
  // See "Reading" above.
  virtual bool Read(void* buffer, int length, int* got) = 0;
  // What the link has received by now, up to `max` bytes, without waiting:
  // serial, what the driver holds; HID, what the receive ring holds; pipe,
  // the held rest of a transfer, else at most one transfer that has already
  // arrived (its unread rest is then held). Returns the count copied, 0 when
  // nothing is there, -1 on a closed link or bad arguments, and on the serial
  // and pipe links also when the device failed with nothing left to give (a
  // HID device's silence shows in IsAlive). Leaves the time-out alone.
  virtual int ReadAvailable(void* buffer, int max) = 0;
  // Drops input that the link object holds back from an earlier read (the
  // pipe link's unread rest of a transfer); what the device or its driver
  // still holds is left alone. The device session calls it before every
  // command: each exchange with the remote starts with the remote's answer to
  // that command. Links that hold nothing back do nothing.
  virtual void DropHeldInput() {}
  // Reads until `text` has passed by.
  virtual bool WaitForText(const char* text);
  // Reads one line ended by CR LF or LF CR; at most size - 1 characters.
  virtual bool ReadLine(char* buffer, int size);
  // One byte 0..255, or -1 when no byte came (a one-byte Read).
  virtual int ReadByte();
  virtual bool Write(const void* data, int length, int* written) = 0;
  virtual bool IsAlive() { return true; }

  int PortNumber() const { return m_portNumber; }
  int TimeoutMs() const { return m_timeoutMs; }

 protected:
  // A device that never stops sending must not keep a purge going for ever.
  static constexpr std::uint32_t kPurgeLimitMs = 10000;

  // Read/write time-out of the USB links in milliseconds.
  int m_timeoutMs = kCommandTimeoutMs;
  // Port number of the last successful Open; used by Reopen.
  int m_portNumber = 0;
  // Every link embeds a receive thread with its ring buffer; only the HID
  // link starts it (after opening its device) and stops it (before closing).
  CHidReceiver m_receiver;
};
