/*
 * Carries out the generic exports that act on a device chosen by a type number. Each call builds
 * its own device object, through the model table or directly as a CPirelDevice, and drops it on
 * return. WaitForMessage polls the link against a deadline measured from TickCount. The transfer
 * calls first set the application's kept base, subtype or length, then hand them to the device.
 */
#include "library/api/GenericOperations.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "library/api/CQorComApp.h"
#include "library/device/CPirelDevice.h"
#include "library/device/CallerBuffer.h"
#include "library/device/DeviceFactory.h"
#include "library/flash/CFlasher.h"
#include "platform/Clock.h"

namespace {

// Between two attempts to open a port that is not there: a spinning open
// would keep a core busy for the whole wait.
constexpr std::uint32_t kReopenPauseMs = 10;
// The USB links read a time-out below 10 as seconds; the remaining time of
// a wait is never handed to them that small.
constexpr std::uint32_t kShortestTimeoutMs = 10;

}  // namespace

std::unique_ptr<CRemoteDevice> NewDeviceForType(int type, int pirelType) {
  return NewDevice(DeviceModelFor(type).family, pirelType);
}

bool WaitForMessage(char* buffer, int port, int type, unsigned timeoutMs) {
  const std::uint32_t start = qor::platform::TickCount();
  // Unsigned subtraction keeps the span right even after the 32-bit tick count wraps.
  const auto elapsed = [start] { return qor::platform::TickCount() - start; };
  const auto remaining = [&] {
    const std::uint32_t spent = elapsed();
    const std::uint32_t left = spent < timeoutMs ? timeoutMs - spent : 0;
    // Example: a 500 ms wait after 495 ms leaves 5, which is raised to 10; after 600 ms left is 0,
    // which also becomes 10. The INT_MAX cap stops a huge unsigned time-out from turning negative
    // in the int the link takes.
    return static_cast<int>(std::clamp<std::uint32_t>(left, kShortestTimeoutMs, INT_MAX));
  };
  std::string reply;
  const std::unique_ptr<CRemoteDevice> device = NewDeviceForType(type, CQorComApp::kDefaultPirelSubtype);
  CCommPort& link = *device->Port();
  constexpr int baud = CCommPort::kCommandBaud;

  bool open = false;
  // A time-out of 0 skips opening entirely; otherwise this retries until the link opens or the
  // time is spent.
  while (timeoutMs > 0 && !(open = link.Open(port, remaining(), baud)) && elapsed() < timeoutMs) {
    qor::platform::SleepMs(kReopenPauseMs);
  }
  if (open) {
    // What came before the remote restarted (a boot loader's bytes) is not its report.
    link.Purge(0);
    link.Close();
    link.Open(port, remaining(), baud);
    reply = device->ReadReply();
  }
  // Each retry closes and reopens the link before reading, and an empty reply counts as nothing
  // received.
  while (reply.empty() && elapsed() < timeoutMs) {
    link.Close();
    if (link.Open(port, remaining(), baud)) {
      reply = device->ReadReply();
    } else {
      qor::platform::SleepMs(kReopenPauseMs);
    }
  }
  if (reply.empty()) {
    theApp().SetLastErrorCode(QorError::kNoValidData);
    return false;
  }
  CopyToCaller(buffer, reply);
  return true;
}

bool InitCom(int port, int type) {
  // Discarded without Close: the boot loader's link stays open.
  CFlasher flasher;
  const std::unique_ptr<CRemoteDevice> device =
      NewDevice(DeviceModelFor(type).bootEntry, CQorComApp::kDefaultPirelSubtype);
  CCommPort& link = *device->Port();
  if (!link.Open(port, CCommPort::kCommandTimeoutMs, CCommPort::kCommandBaud)) return false;
  device->WakeUp();
  // Short-circuit order means the link is closed only after the ACK has arrived.
  if (!device->SendCommand("BOOT") || !device->ReadAck() || !link.Close()) return false;
  device->BeforeBootOpen();
  return device->OpenFlasher(flasher, port);
}

bool DownloadCFbyUpdater(const char* path, int port, int type) {
  theApp().SelectCfBase(type);
  const std::unique_ptr<CRemoteDevice> device = NewDeviceForType(type, CQorComApp::kDefaultPirelSubtype);
  device->SetCfBase(theApp().CfBaseAddress());
  return device->DownloadCFbyUpdater(path != nullptr ? path : "", port);
}

bool RebootUsingBoot(int port, int type) {
  return NewDeviceForType(type, type)->RebootUsingBoot(port);
}

// The values go into the application first, and the device is built from what it keeps, so later
// calls read the same base and subtype.
bool DownloadMisc(const char* path, int port, int type, unsigned cfBase) {
  CQorComApp& app = theApp();
  app.SetCfBaseAddress(cfBase);
  app.SetPirelSubtype(type);
  CPirelDevice device(app.PirelSubtype());
  device.SetCfBase(app.CfBaseAddress());
  return device.DownloadMisc(path != nullptr ? path : "", port);
}

bool UploadMisc(const char* path, int port, int type, unsigned cfBase, unsigned length) {
  CQorComApp& app = theApp();
  app.SetCfBaseAddress(cfBase);
  app.SetMiscLength(length);
  app.SetPirelSubtype(type);
  CPirelDevice device(app.PirelSubtype());
  device.SetCfBase(app.CfBaseAddress());
  device.SetMiscLength(app.MiscLength());
  return device.UploadMisc(path != nullptr ? path : "", port);
}
