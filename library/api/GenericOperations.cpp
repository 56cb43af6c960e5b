#include "library/api/GenericOperations.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "library/api/CQorComApp.h"
#include "library/device/CKetrinDevice.h"
#include "library/device/COstraDevice.h"
#include "library/device/COstrelDevice.h"
#include "library/device/CPellamDevice.h"
#include "library/device/CPirelDevice.h"
#include "library/device/CSalviDevice.h"
#include "library/device/CVeskoDevice.h"
#include "library/device/CallerBuffer.h"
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
  switch (type) {
    case 1:
      return std::make_unique<CSalviDevice>();
    case 2:
      return std::make_unique<CVeskoDevice>();
    case 3:
    case 5:
      return std::make_unique<CPirelDevice>(pirelType);
    case 4:
      return std::make_unique<COstrelDevice>();
    case 6:
      return std::make_unique<CPellamDevice>();
    case 7:
      return std::make_unique<CKetrinDevice>();
    default:
      return std::make_unique<COstraDevice>();
  }
}

bool WaitForMessage(char* buffer, int port, int type, unsigned timeoutMs) {
  const std::uint32_t start = qor::platform::TickCount();
  const auto elapsed = [start] { return qor::platform::TickCount() - start; };
  const auto remaining = [&] {
    const std::uint32_t spent = elapsed();
    const std::uint32_t left = spent < timeoutMs ? timeoutMs - spent : 0;
    return static_cast<int>(std::clamp<std::uint32_t>(left, kShortestTimeoutMs, INT_MAX));
  };
  std::string reply;
  const std::unique_ptr<CRemoteDevice> device = NewDeviceForType(type, 3);
  CCommPort& link = *device->Port();

  bool open = false;
  while (timeoutMs > 0 && !(open = link.Open(port, remaining(), 19200)) && elapsed() < timeoutMs) {
    qor::platform::SleepMs(kReopenPauseMs);
  }
  if (open) {
    // What came before the remote restarted (a boot loader's bytes) is not its report.
    link.Purge(0);
    link.Close();
    link.Open(port, remaining(), 19200);
    reply = device->ReadReply();
  }
  while (reply.empty() && elapsed() < timeoutMs) {
    link.Close();
    if (link.Open(port, remaining(), 19200)) {
      reply = device->ReadReply();
    } else {
      qor::platform::SleepMs(kReopenPauseMs);
    }
  }
  if (reply.empty()) {
    theApp().SetLastErrorCode(102);
    return false;
  }
  CopyToCaller(buffer, reply);
  return true;
}

bool InitCom(int port, int type) {
  // Discarded without Close: the boot loader's link stays open.
  CFlasher flasher;
  std::unique_ptr<CRemoteDevice> device;
  switch (type) {
    case 3:
    case 5:
      device = std::make_unique<CPirelDevice>(3);
      break;
    case 6:
      device = std::make_unique<CPellamDevice>();
      break;
    case 7:
      device = std::make_unique<CKetrinDevice>();
      break;
    default:
      device = std::make_unique<COstraDevice>();
      break;
  }
  CCommPort& link = *device->Port();
  if (!link.Open(port, 1000, 19200)) return false;
  device->WakeUp();
  if (!device->SendCommand("BOOT") || !device->ReadAck() || !link.Close()) return false;
  device->BeforeBootOpen();
  return flasher.Open(port, device->GetBootBaudRate(), device->GetDeviceType());
}

bool DownloadCFbyUpdater(const char* path, int port, int type) {
  theApp().SelectCfBase(type);
  const std::unique_ptr<CRemoteDevice> device = NewDeviceForType(type, 3);
  return device->DownloadCFbyUpdater(path != nullptr ? path : "", port);
}

bool RebootUsingBoot(int port, int type) {
  return NewDeviceForType(type, type)->RebootUsingBoot(port);
}

bool DownloadMisc(const char* path, int port, int type, unsigned cfBase) {
  theApp().SetCfBaseAddress(cfBase);
  g_pirelSubtype.store(type);
  CPirelDevice device(g_pirelSubtype.load());
  return device.DownloadMisc(path != nullptr ? path : "", port);
}

bool UploadMisc(const char* path, int port, int type, unsigned cfBase, unsigned length) {
  theApp().SetCfBaseAddress(cfBase);
  theApp().SetMiscLength(length);
  g_pirelSubtype.store(type);
  CPirelDevice device(g_pirelSubtype.load());
  return device.UploadMisc(path != nullptr ? path : "", port);
}
