/*
 * Runs every identification, configuration, battery and command query inside one shared frame:
 * InQueryFrame opens the device's port at 19200 baud, wakes the remote, runs the query lambda and
 * closes the port, recording each failure through SetLastErrorCode. A query reaches the remote
 * through ObtainReply or SendCommand and copies a successful reply to the caller's buffer with
 * CopyToCaller.
 */
#include "library/device/DeviceInformation.h"

#include "library/device/CallerBuffer.h"
#include "library/device/ReplyNumber.h"
#include "library/state/LastError.h"
#include "platform/Clock.h"

namespace {

bool Contains(const std::string& text, const char* word) {
  return text.find(word) != std::string::npos;
}

// The frame every query runs in. `query` returns the query's result;
// `failure` is the result when the frame itself fails, `notAwake` the result
// when the remote does not wake up. A failed close turns the result into
// `failure` unless `keepResultOnCloseFailure`.
template <class Result, class Query>
Result InQueryFrame(CRemoteDevice& device, int port, int timeoutMs, Result failure, Result notAwake,
                    bool keepResultOnCloseFailure, Query query) {
  // A port number below 1 returns `failure` without touching the link or the last error code.
  if (port < 1) return failure;
  CCommPort& link = *device.Port();
  if (!link.Open(port, timeoutMs, 19200)) {
    SetLastErrorCode(QorError::kPortOpenFailed);
    return failure;
  }
  if (!device.WakeUp()) {
    SetLastErrorCode(QorError::kCommandNotSent);
    // A failed close after a failed wake-up replaces kCommandNotSent, so the caller then sees
    // kPortCloseFailed.
    if (!link.Close()) SetLastErrorCode(QorError::kPortCloseFailed);
    return notAwake;
  }
  Result result = query();
  if (!link.Close()) {
    SetLastErrorCode(QorError::kPortCloseFailed);
    // The close is tried even after a failed query, and a close error replaces whatever code the
    // query set.
    if (!keepResultOnCloseFailure) result = failure;
  }
  return result;
}

// A failed frame, a sleeping remote and a failed close all give false here.
bool BoolQuery(CRemoteDevice& device, int port, int timeoutMs, auto query) {
  return InQueryFrame<bool>(device, port, timeoutMs, false, false, false, query);
}

}  // namespace

bool GetProductInformation(CRemoteDevice& device, char* buffer, int port) {
  return BoolQuery(device, port, 1000, [&] {
    const std::string reply = device.ObtainReply("GPID", 15);
    if (reply.empty()) return false;
    if (Contains(reply, "NAK")) {
      SetLastErrorCode(QorError::kCommandNotSupported);
      return false;
    }
    CopyToCaller(buffer, reply);
    return true;
  });
}

bool GetBootInformation(CRemoteDevice& device, char* buffer, int port) {
  return BoolQuery(device, port, 1000, [&] {
    // Up to three asks: an empty or NAK reply leads to another one. If all three fail, the result
    // is false and no error code is set here.
    for (int pass = 0; pass < 3; ++pass) {
      const std::string reply = device.ObtainReply("GBOV", 5);
      if (!reply.empty() && !Contains(reply, "NAK")) {
        CopyToCaller(buffer, reply);
        return true;
      }
    }
    return false;
  });
}

bool GetApplicationInformation(CRemoteDevice& device, char* buffer, int port) {
  return BoolQuery(device, port, 1000, [&] {
    const std::string reply = device.ObtainReply("GAPV", 5);
    if (reply.empty()) return false;
    CopyToCaller(buffer, reply);
    return true;
  });
}

bool GetCFinformation(CRemoteDevice& device, int index, char* buffer, int port) {
  return BoolQuery(device, port, 1000, [&] {
    const std::string reply = device.ObtainReply("GCFI", 5);
    if (reply.empty()) {
      SetLastErrorCode(QorError::kCommandNotSent);
      return false;
    }
    // A negative index skips parsing, so even an unparsable reply reaches the buffer whole.
    if (index < 0) {
      CopyToCaller(buffer, reply);
      return true;
    }
    if (!device.ParseReply(reply)) {
      SetLastErrorCode(QorError::kGcfiUnreadable);
      return false;
    }
    CopyToCaller(buffer, device.GetReplyField(index));
    return true;
  });
}

int GetBatteryLevel(CRemoteDevice& device, int port) {
  // A failed close keeps the level already read. A failed open gives -1, and a remote that does
  // not wake gives 0.
  return InQueryFrame<int>(device, port, 1000, -1, 0, true, [&] {
    const std::string reply = device.ObtainReply("GBLV", 15);
    if (Contains(reply, "NAK")) {
      SetLastErrorCode(QorError::kCommandNotSupported);
      return -1;
    }
    // "ACK" and then the level.
    if (Contains(reply, "ACK")) return ReplyNumber(reply.c_str() + 3);
    // A reply with neither NAK nor ACK, an empty one included, counts as unreadable.
    return -1;
  });
}

bool SendCommandQuery(CRemoteDevice& device, const char* command, char waitForReply, char* buffer, int port,
                      int timeoutMs) {
  // Without a command there is nothing to send.
  if (command == nullptr) return false;
  return BoolQuery(device, port, timeoutMs, [&] {
    if (waitForReply == 1) {
      const std::string reply = device.ObtainReply(command, 5);
      if (reply.empty()) {
        SetLastErrorCode(QorError::kCommandNotSent);
        return false;
      }
      CopyToCaller(buffer, reply);
      return true;
    }
    // Without waiting for a reply, the command is sent up to 30 times, 100 ms apart, which is
    // about three seconds, before kCommandNotSent is set.
    for (int attempt = 0; attempt < 30; ++attempt) {
      if (device.SendCommand(command)) return true;
      qor::platform::SleepMs(100);
    }
    SetLastErrorCode(QorError::kCommandNotSent);
    return false;
  });
}
