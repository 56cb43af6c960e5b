// The byte link under the command protocol: the interface every device object
// holds. Serial ports, the USB driver's pipes and USB HID implement it.
//
// All operations run on the caller's thread and block until they finish or
// time out. Failures are false results (-1 for ReadByte); a link never records
// a library error code. Every operation except IsOpen, CountDevices, IsAlive
// and the destructor fails at once on a closed link. `got` and `written` may
// be null.
#pragma once

#include "library/link/CHidReceiver.h"

class CCommPort {
 public:
  CCommPort() = default;
  virtual ~CCommPort() = default;
  CCommPort(const CCommPort&) = delete;
  CCommPort& operator=(const CCommPort&) = delete;

  virtual int CountDevices() = 0;
  virtual bool Open(int port, int timeoutMs, int baud) = 0;
  virtual bool Close() = 0;
  virtual bool IsOpen() = 0;
  // Close and open again on the remembered port with 1000 ms and 19200 baud;
  // false at the first step that fails (so false on a closed link).
  virtual bool Reopen();
  virtual bool Purge(int timeout) = 0;
  virtual bool SendBreak(int ms) = 0;
  virtual bool SetTimeout(int timeout, int* previous) = 0;
  // True only when exactly `length` bytes arrived; a short read leaves the
  // bytes that did arrive in `buffer` and their count in `got`.
  virtual bool Read(void* buffer, int length, int* got) = 0;
  // Reads until `text` has passed by.
  virtual bool WaitForText(const char* text);
  // Reads one line ended by CR LF or LF CR; at most size - 1 characters.
  virtual bool ReadLine(char* buffer, int size);
  virtual int ReadByte() = 0;
  virtual bool Write(const void* data, int length, int* written) = 0;
  virtual bool IsAlive() { return true; }

  int PortNumber() const { return m_portNumber; }
  int TimeoutMs() const { return m_timeoutMs; }

 protected:
  // Read/write time-out of the USB links in milliseconds.
  int m_timeoutMs = 1000;
  // Port number of the last successful Open; used by Reopen.
  int m_portNumber = 0;
  // Every link embeds a receive thread with its ring buffer; only the HID
  // link starts it (after opening its device) and stops it (before closing).
  CHidReceiver m_receiver;
};
