// A simulated HID device: one SOCK_SEQPACKET connection to the device's
// socket, carrying typed packets (SimUsbProtocol.h).
//
// Input reports and feature acknowledgements arrive on the same connection.
// Whichever caller waits (ReadReport or SetFeature) takes the receiving role,
// one at a time, and sorts every packet it gets: input reports into a queue
// that ReadReport empties in arrival order, the acknowledgement to the
// waiting SetFeature. So a reader thread can never swallow an
// acknowledgement, nor SetFeature an input report.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/HidDevice.h"
#include "platform/usb/SeqPacketSocket.h"

namespace qor::platform::usb {

class SimHidDevice final : public HidDevice {
 public:
  // Input reports kept while nobody reads them; later ones are dropped, as a
  // full hidraw buffer drops them.
  static constexpr std::size_t kMaxQueuedInputs = 64;

  // Connects to the device socket at `path` and waits for the device to
  // accept the connection. Null when nothing listens there, or the device
  // closes the connection (it is in use) or does not accept in time.
  static std::unique_ptr<SimHidDevice> Open(const std::string& path);

  // Output report: one packet, type byte then the report. The device does not
  // acknowledge output reports.
  int WriteReport(const std::uint8_t* report, std::size_t length, std::uint32_t timeoutMs) override;
  // A report longer than `capacity` is cut to it; the count stored is
  // returned. -1 also for a capacity of 0.
  int ReadReport(std::uint8_t* report, std::size_t capacity, std::uint32_t timeoutMs) override;
  // Sends the feature report and waits for the device's acknowledgement (up
  // to kSimHidFeatureWaitMs); true when the device applied it.
  bool SetFeature(const std::uint8_t* report, std::size_t length) override;

  explicit SimHidDevice(SeqPacketSocket socket);

 private:
  enum class Outcome { Ready, TimedOut, Gone };

  // Waits under `lock` until `ready()` holds, receiving and sorting packets
  // whenever no other caller is receiving.
  template <typename Ready>
  Outcome WaitFor(std::unique_lock<std::mutex>& lock, Ready ready, SeqPacketSocket::Deadline deadline);
  void Sort(std::size_t length);  // under m_lock
  bool SendPacket(std::uint8_t type, const std::uint8_t* report, std::size_t length,
                  SeqPacketSocket::Deadline deadline);

  // Packets go out whole from any thread; the socket needs no send lock.
  SeqPacketSocket m_socket;
  std::mutex m_featureLock;  // one feature request at a time

  std::mutex m_lock;  // guards everything below
  std::condition_variable m_changed;
  bool m_receiving = false;
  bool m_gone = false;
  bool m_awaitingAck = false;
  std::optional<std::uint8_t> m_ackStatus;
  std::deque<std::vector<std::uint8_t>> m_inputs;
  std::vector<std::uint8_t> m_packet;  // used by the caller in the receiving role
};

}  // namespace qor::platform::usb
