// Infrared codes through the remote: send, stop, learn.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "library/device/CRemoteDevice.h"
#include "library/device/ReplyNumber.h"
#include "library/state/LastError.h"

bool CRemoteDevice::SendIRCode(unsigned p1, unsigned p2, unsigned p3, int length, const void* data) {
  // A negative length or missing data would announce bytes we cannot send.
  if (length < 0 || (data == nullptr && length > 0)) return false;
  char command[64];
  std::snprintf(command, sizeof command, "TRIR %u %u %u %u", p1 & 0xFF, p2 & 0xFF, p3,
                static_cast<unsigned>(length));
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (SendCommand(command) && ReadAck()) {
      m_port->Write(data, length, nullptr);
      ReadAck();
      return true;
    }
  }
  SetLastErrorCode(QorError::kCommandNotSent);
  return false;
}

bool CRemoteDevice::StopIRCode() {
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (SendCommand("STTR") && ReadAck()) {
      ReadAck();
      return true;
    }
  }
  SetLastErrorCode(QorError::kCommandNotSent);
  return false;
}

bool CRemoteDevice::LearnIRCode(bool modeB, void* buffer, int* size) {
  if (size == nullptr) return false;
  const int capacity = buffer == nullptr ? 0 : std::max(*size, 0);
  const std::string command = modeB ? "LEAR B" : "LEAR A";
  std::string collected;
  for (int attempt = 0; attempt < 5 && collected.empty(); ++attempt) {
    if (!SendCommand(command)) {
      SetLastErrorCode(QorError::kCommandNotSent);
      continue;
    }
    if (!ReadAck()) {
      SetLastErrorCode(QorError::kNoAck);
      continue;
    }
    m_port->SetTimeout(1000, nullptr);
    for (int poll = 0; poll < 20; ++poll) {
      collected += ReadReply();
      if (collected.find("FAILED") != std::string::npos) {
        *size = 0;
        SetLastErrorCode(QorError::kNoValidData);
        return false;
      }
      const std::size_t success = collected.find("SUCCESS");
      if (success == std::string::npos) continue;
      // The length follows the word and one separator; until it has arrived
      // there is nothing to read yet.
      if (collected.size() <= success + 8) continue;
      const int learnt = ReplyNumber(collected.c_str() + success + 8);
      // A negative or unbelievable length is no valid data either.
      if (learnt <= 0 || learnt > kMaxLearntLength) {
        *size = 0;
        SetLastErrorCode(QorError::kNoValidData);
        return false;
      }
      *size = learnt;
      if (!SendCommand("ACK")) {
        SetLastErrorCode(QorError::kCommandNotSent);
        return false;
      }
      // One read of up to 1023 bytes, or of the whole code when the remote
      // learnt a longer one, into a zeroed work buffer.
      const int toRead = std::max(learnt, 1023);
      std::vector<unsigned char> work(static_cast<std::size_t>(toRead) + 1, 0);
      m_port->Read(work.data(), toRead, nullptr);
      const int copied = std::min(learnt, capacity);
      if (copied > 0) std::memcpy(buffer, work.data(), static_cast<std::size_t>(copied));
      return true;
    }
    SetLastErrorCode(QorError::kNoValidData);
  }
  return false;
}
