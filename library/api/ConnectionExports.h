// The persistent raw connection of the Pellam, Ketrin and Pirel families:
// a device object whose link stays open between calls.
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include "library/api/FamilyOperations.h"

// One family's connection. Its functions may be called from several threads:
// one lock per family serialises them, so CloseConnection waits for a read
// or write in progress (bounded by the link's time-out for each byte) instead
// of destroying the link under it.
template <class Device>
class Connection {
 public:
  // An earlier connection of the family is closed and freed first.
  static bool Open() {
    std::lock_guard lock(Mutex());
    CloseLocked();
    Slot() = FamilyTraits<Device>::New();
    // The port number is fixed: these connections always use port 3.
    return Slot()->Port()->Open(3, CCommPort::kCommandTimeoutMs, CCommPort::kCommandBaud);
  }

  static bool Close() {
    std::lock_guard lock(Mutex());
    return CloseLocked();
  }

  static bool ReadLine(char* buffer, int size) {
    std::lock_guard lock(Mutex());
    CCommPort* link = Link();
    return link != nullptr && link->ReadLine(buffer, size);
  }

  // Single bytes until `maxLength` (at most 1023) are collected, a read
  // fails, or the terminator comes; a line end of the other kind is skipped
  // while nothing is collected yet.
  static int ReadTerm(char* buffer, int maxLength, int terminator) {
    std::lock_guard lock(Mutex());
    CCommPort* link = Link();
    if (link == nullptr) return 0;
    char work[1024];
    const int limit = std::min(maxLength, static_cast<int>(sizeof work) - 1);
    int count = 0;
    while (count < limit) {
      unsigned char byte = 0;
      if (!link->Read(&byte, 1, nullptr)) break;
      if (byte == terminator) break;
      if (count == 0 && ((terminator == 13 && byte == 10) || (terminator == 10 && byte == 13))) continue;
      work[count++] = static_cast<char>(byte);
    }
    if (count > 0 && buffer != nullptr) {
      work[count] = '\0';
      std::memcpy(buffer, work, static_cast<std::size_t>(count) + 1);
    }
    return count;
  }

  static bool Write(const void* data, int length, int* written) {
    std::lock_guard lock(Mutex());
    CCommPort* link = Link();
    return link != nullptr && link->Write(data, length, written);
  }

  static bool WriteByte(char value) {
    std::lock_guard lock(Mutex());
    CCommPort* link = Link();
    return link != nullptr && link->Write(&value, 1, nullptr);
  }

 private:
  static std::mutex& Mutex() {
    static std::mutex mutex;
    return mutex;
  }
  // The family's connection device; null while there is none. Touched only
  // with Mutex() held.
  static std::unique_ptr<Device>& Slot() {
    static std::unique_ptr<Device> device;
    return device;
  }
  static CCommPort* Link() { return Slot() ? Slot()->Port() : nullptr; }

  static bool CloseLocked() {
    if (!Slot()) return false;
    const bool closed = Slot()->Port()->Close();
    Slot().reset();
    return closed;
  }
};
