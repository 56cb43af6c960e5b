// Names and packet types of the simulated USB back-end, shared by the host
// side (this folder) and the simulated remote. The full description is in
// simulator/README.md, section "Simulated USB back-end"; keep both in step.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qor::platform::usb {

// Environment variable naming the folder of the simulated devices.
constexpr const char* kSimDirVariable = "QORCOM_SIM_DIR";

// Sub-folder of the HID device sockets.
constexpr const char* kSimHidFolder = "hid";

// Largest HID report carried in one packet (report id included), as hidraw.
constexpr std::size_t kSimMaxHidReport = 4096;

// First byte of every packet on a HID device socket.
enum SimHidPacketType : std::uint8_t {
  kSimHidOutputReport = 0x01,   // host -> device: an output report follows
  kSimHidFeatureReport = 0x02,  // host -> device: a feature report follows
  kSimHidOpenAccepted = 0x80,   // device -> host: first packet, the device is ours
  kSimHidInputReport = 0x81,    // device -> host: an input report follows
  kSimHidFeatureAck = 0x82,     // device -> host: one status byte follows, 0 = applied
};

// How long the host waits for the device's acceptance of a connection and for
// the acknowledgement of a feature report (scaled milliseconds).
constexpr std::uint32_t kSimHidOpenWaitMs = 2000;
constexpr std::uint32_t kSimHidFeatureWaitMs = 5000;

}  // namespace qor::platform::usb
