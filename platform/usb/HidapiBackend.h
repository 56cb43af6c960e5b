// The HID back-end on hidapi (hidraw).
//
// Reports are brought to the shape of HidDevice.h: hidraw hands over the
// input reports of a device without numbered reports without their report
// id, so a 0 is put in front of them; devices with numbered reports (their
// report descriptor has a Report ID item) already start with it.
//
// hidapi keeps per-device state that is not safe to touch from two threads
// at once, so every hidapi call on a device runs under the device's lock; a
// read waits in slices of kReadSliceMs real milliseconds so that a write
// waits at most one slice for it.
//
// hidraw lets a node be opened more than once; "for this process alone" is
// kept among cooperating users by an exclusive flock on the node, as the
// serial ports do.
//
// hidapi's writes take no time-out: WriteReport waits for a read slice in
// progress, then the kernel's own limit applies (usbhid: about 5 s), whatever
// `timeoutMs` says. SetFeature waits likewise.
#pragma once

#include <cstddef>
#include <string>

#include "platform/usb/UsbBackend.h"

namespace qor::platform::usb {

extern const HidBackendOps kHidapiBackend;

constexpr int kReadSliceMs = 10;

// True when a HID report descriptor declares report ids, which hidraw then
// keeps in front of the input reports. A malformed descriptor counts as
// without.
bool ReportDescriptorUsesIds(const unsigned char* descriptor, std::size_t length);

}  // namespace qor::platform::usb
