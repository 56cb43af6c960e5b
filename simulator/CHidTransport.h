// The remote as a USB HID device on the simulated USB back-end: a
// HID-to-UART bridge in front of the remote's UART. The bridge's line format
// is set by the host's 6-byte format feature report; until then, and whenever
// it differs from the remote's UART, the two ends do not understand each
// other. The bridge stays on the bus when the remote switches programs; only
// the UART's format changes (the boot loader listens at 57600 8O1).
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "CInboundLine.h"
#include "CLineSettings.h"
#include "CUsbTransport.h"
#include "platform/UsbIds.h"

namespace qor::sim {

struct HidOptions {
  std::string simDir;  // QORCOM_SIM_DIR of the host
  std::uint16_t vendorId = platform::kRemoteVendorId;
  std::uint16_t productId = platform::kHidProductId1;
  std::string index = "0";  // tells devices with equal ids apart
  bool pace = false;        // the remote's bytes reach the bridge at its UART's line rate (scaled time)
};

class CHidTransport : public CUsbTransport {
 public:
  using Options = HidOptions;
  // `remote` must outlive the transport.
  CHidTransport(CRemote& remote, Options options);
  ~CHidTransport() override;
  // The device's socket, <simDir>/hid/<vid>-<pid>-<index>.
  std::string Location() const override { return m_path; }
  // The bridge's line format as the last format report set it (baud 0: none yet).
  CLineSettings BridgeSettings() const;

  // Reads a 6-byte format feature report (report id at byte 0).
  static bool DecodeFormatReport(const std::uint8_t* report, std::size_t size, CLineSettings* settings);

 private:
  std::string PlugPaths(int device, std::vector<std::string>* paths) override;
  void ConnectionsChanged() override;
  void Packet(std::size_t socket, const std::uint8_t* data, std::size_t size) override;
  void Service() override;
  std::chrono::nanoseconds ServiceDue() const override;

  const Options m_options;
  std::string m_path;
  std::string m_paced;  // bytes on their way over the remote's UART
  std::chrono::steady_clock::time_point m_nextSlot{};
  // An input report goes out at least this often while the host holds the
  // device (scaled milliseconds); an empty one when there is nothing to say.
  static constexpr std::uint32_t kKeepAliveMs = 1000;
  std::chrono::steady_clock::time_point m_lastReport{};
  CInboundLine m_inbound;  // the host's bytes on their way over the bridge's UART (paced)
  mutable std::mutex m_bridgeMutex;
  CLineSettings m_bridge;  // baud 0 until the first format report
  bool m_open = false;
};

}  // namespace qor::sim
