// Finding the remotes on USB: the driver's bulk pipes and HID devices.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/HidDevice.h"
#include "platform/UsbPipe.h"

// Opens one pipe ("0" or "1") of the first present device of an interface
// class: selector 2 picks the first class, any other value the second.
std::unique_ptr<qor::platform::UsbPipe> OpenUsbPipe(const char* pipeName, int selector);

// Opens the first present HID device with these ids; null when there is none
// or it does not open.
std::unique_ptr<qor::platform::HidDevice> FindHidDevice(std::uint16_t vendorId, std::uint16_t productId);

// Number of present HID devices with these ids.
int CountHidDevices(std::uint16_t vendorId, std::uint16_t productId);
