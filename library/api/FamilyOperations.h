// The common wrapper of a model family's exports: construct the family's
// device object for the call, run one operation through it, destroy it.
// Each template is instantiated once per family.
//
// On Windows each of these exports (all but CatchBoot, ReadLine, Write,
// WriteByte and the SendCommand pair of Vesko and Salvi) first made the
// library's own framework module state current; this is where that switch
// would be. Linux has no module state to switch.
#pragma once

#include <memory>
#include <type_traits>

#include "library/api/CQorComApp.h"
#include "library/api/ErrorTable.h"
#include "library/device/CallerBuffer.h"
#include "library/device/DeviceInformation.h"
#include "library/device/DeviceModels.h"

// How a family builds its device object for a call and what its firmware
// makes of an empty IR code, from the family's first row of the model table.
template <class Device>
struct FamilyTraits {
  static constexpr const DeviceModel& kModel = FamilyModel(Device::kFamily);
  // A class that takes a device type (Pirel) is built with its family's
  // first type unless an export says otherwise; the others take nothing.
  static constexpr bool kTakesDeviceType = std::is_constructible_v<Device, int>;
  static constexpr int kDefaultDeviceType = kModel.type;

  static Device Make(int deviceType = kDefaultDeviceType) {
    if constexpr (kTakesDeviceType) {
      return Device(deviceType);
    } else {
      return Device();
    }
  }
  static std::unique_ptr<Device> New() {
    if constexpr (kTakesDeviceType) {
      return std::make_unique<Device>(kDefaultDeviceType);
    } else {
      return std::make_unique<Device>();
    }
  }
  static constexpr bool kEmptyIrCodeIsDone = kModel.emptyIrCodeIsNothing;
};

// A device operation that moves a file: (path, port).
using TransferOperation = bool (CRemoteDevice::*)(const std::string&, int);

template <class Device>
void FamilyGetLastError(char* text) {
  FormatLastError(text);
}

template <class Device>
void FamilyGetJobName(char* name) {
  Device device = FamilyTraits<Device>::Make();
  CopyToCaller(name, device.GetJobName());
}

template <class Device>
int FamilyGetProgress() {
  Device device = FamilyTraits<Device>::Make();
  return device.GetProgress();
}

template <class Device>
bool FamilyGetProductInformation(char* buffer, int port) {
  Device device = FamilyTraits<Device>::Make();
  return GetProductInformation(device, buffer, port);
}

template <class Device>
bool FamilyGetBootInformation(char* buffer, int port) {
  Device device = FamilyTraits<Device>::Make();
  return GetBootInformation(device, buffer, port);
}

template <class Device>
bool FamilyGetApplicationInformation(char* buffer, int port) {
  Device device = FamilyTraits<Device>::Make();
  return GetApplicationInformation(device, buffer, port);
}

template <class Device>
bool FamilyGetCFinformation(int index, char* buffer, int port) {
  Device device = FamilyTraits<Device>::Make();
  return GetCFinformation(device, index, buffer, port);
}

template <class Device>
int FamilyGetBatteryLevel(int port) {
  Device device = FamilyTraits<Device>::Make();
  return GetBatteryLevel(device, port);
}

template <class Device>
bool FamilySendCommand(const char* command, char waitForReply, char* buffer, int port, int timeoutMs) {
  Device device = FamilyTraits<Device>::Make();
  return SendCommandQuery(device, command, waitForReply, buffer, port, timeoutMs);
}

// The IR exports open and close the link around the device operation.
template <class Device, class Operation>
bool InIrFrame(int port, bool wakeUp, Operation operation) {
  Device device = FamilyTraits<Device>::Make();
  CCommPort& link = *device.Port();
  if (!link.Open(port, CCommPort::kCommandTimeoutMs, CCommPort::kCommandBaud)) {
    theApp().SetLastErrorCode(QorError::kPortOpenFailed);
    return false;
  }
  if (wakeUp) device.WakeUp();
  const bool result = operation(device);
  if (!link.Close()) theApp().SetLastErrorCode(QorError::kPortCloseFailed);
  return result;
}

template <class Device>
bool FamilySendIRCode(unsigned p1, unsigned p2, unsigned p3, int length, const void* data, int port) {
  if (FamilyTraits<Device>::kEmptyIrCodeIsDone && length == 0) return true;
  return InIrFrame<Device>(port, true, [&](Device& d) { return d.SendIRCode(p1, p2, p3, length, data); });
}

template <class Device>
bool FamilyStopIRCode(int port) {
  return InIrFrame<Device>(port, false, [](Device& d) { return d.StopIRCode(); });
}

template <class Device>
bool FamilyLearnIRCode(bool modeB, void* buffer, int* size, int port) {
  return InIrFrame<Device>(port, true, [&](Device& d) { return d.LearnIRCode(modeB, buffer, size); });
}

template <class Device>
bool FamilyGetBootInformationFromBOOT(char* buffer, int port) {
  Device device = FamilyTraits<Device>::Make();
  return device.GetBootInformationFromBOOT(buffer, port);
}

// Selects the configuration base address for the device's type (a number
// that names no model keeps the last one) and hands it to the device.
inline void SelectCfBaseFor(CRemoteDevice& device) {
  theApp().SelectCfBase(device.GetDeviceType());
  device.SetCfBase(theApp().CfBaseAddress());
}

// A file transfer: the configuration base address follows the device's type
// before the operation runs. A null path counts as an empty one (error 21).
// Pirel's configuration transfers pass the kept subtype as `deviceType`.
template <class Device>
bool FamilyTransfer(TransferOperation operation, const char* path, int port,
                    int deviceType = FamilyTraits<Device>::kDefaultDeviceType) {
  Device device = FamilyTraits<Device>::Make(deviceType);
  SelectCfBaseFor(device);
  return (device.*operation)(path != nullptr ? path : "", port);
}

// The ...ext forms: as FamilyTransfer, but a null path ends the call with
// false at once, with no error code (the base address is chosen all the same).
template <class Device>
bool FamilyTransferExt(TransferOperation operation, const char* path, int port,
                       int deviceType = FamilyTraits<Device>::kDefaultDeviceType) {
  Device device = FamilyTraits<Device>::Make(deviceType);
  SelectCfBaseFor(device);
  if (path == nullptr) return false;
  return (device.*operation)(path, port);
}

template <class Device>
bool FamilyCatchBoot(int port) {
  Device device = FamilyTraits<Device>::Make();
  return device.CatchBoot(port);
}
