// USB ids of the remotes, kept in one place.
#pragma once

#include <cstdint>

namespace qor::platform {

// Vendor id of the remotes (also the HID remotes' default vendor id): the
// pid.codes vendor id for open hardware, with product ids of our own.
constexpr std::uint16_t kRemoteVendorId = 0x1209;

// The two product ids of the USB HID remotes, tried in this order.
constexpr std::uint16_t kHidProductId1 = 0x7A10;
constexpr std::uint16_t kHidProductId2 = 0x7A11;

// Devices of the driver's two bulk-pipe interface classes.
constexpr std::uint16_t kPipeClassFirstProductId = 0x7A12;
constexpr std::uint16_t kPipeClassSecondProductId = 0x7A13;

// Interface class identifiers of the driver (the names of their folders in
// the simulated back-end).
constexpr const char* kPipeClassFirstGuid = "6e1a2c40-7d31-4f52-9b8a-2c0f5d3e7a11";
constexpr const char* kPipeClassSecondGuid = "6e1a2c40-7d31-4f52-9b8a-2c0f5d3e7a12";

}  // namespace qor::platform
