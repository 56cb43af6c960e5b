/*
 * Implements a HID device over a simulator socket. Open connects and accepts the device only after
 * a one-byte greeting. Incoming packets are sorted by their leading type byte into a queue of
 * input reports or a pending feature acknowledgement. Both ReadReport and SetFeature wait through
 * WaitFor: at most one waiter at a time receives from the socket with m_lock dropped, while the
 * others sleep on m_changed and are woken after each packet. Writes send directly without m_lock.
 */
#include "platform/usb/SimHidDevice.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/Clock.h"
#include "platform/usb/SimUsbProtocol.h"

namespace qor::platform::usb {

std::unique_ptr<SimHidDevice> SimHidDevice::Open(const std::string& path) {
  SeqPacketSocket socket = SeqPacketSocket::Connect(path);
  if (!socket.IsOpen()) return nullptr;
  // The device takes one user at a time: it greets the connection it serves
  // and closes any other.
  std::uint8_t greeting[16];
  const auto got = socket.Receive(greeting, sizeof greeting, DeadlineAfter(kSimHidOpenWaitMs));
  // Anything but exactly the one-byte accept, including a longer or cut packet, rejects the open;
  // the socket then closes with the local.
  if (got.status != SeqPacketSocket::Status::Done || got.length != 1 || got.truncated ||
      greeting[0] != kSimHidOpenAccepted) {
    return nullptr;
  }
  return std::make_unique<SimHidDevice>(std::move(socket));
}

SimHidDevice::SimHidDevice(SeqPacketSocket socket)
    : m_socket(std::move(socket)), m_packet(kSimMaxHidReport + 1) {}

template <typename Ready>
SimHidDevice::Outcome SimHidDevice::WaitFor(std::unique_lock<std::mutex>& lock, Ready ready,
                                            SeqPacketSocket::Deadline deadline) {
  for (;;) {
    if (ready()) return Outcome::Ready;
    if (m_gone) return Outcome::Gone;
    // m_receiving lets only one thread block in Receive. The lock is dropped around it so other
    // threads can queue waits or change the ack state.
    if (!m_receiving) {
      m_receiving = true;
      lock.unlock();
      const auto got = m_socket.Receive(m_packet.data(), m_packet.size(), deadline);
      lock.lock();
      m_receiving = false;
      // Truncated packets are dropped whole rather than sorted half-read.
      if (got.status == SeqPacketSocket::Status::Done && !got.truncated) Sort(got.length);
      if (got.status == SeqPacketSocket::Status::Closed) m_gone = true;
      // Another waiter may be due what came, or may take over receiving.
      m_changed.notify_all();
      // The receiving thread's own deadline has passed. Waiters with later deadlines were notified
      // and one of them takes over receiving.
      if (got.status == SeqPacketSocket::Status::TimedOut) {
        if (ready()) return Outcome::Ready;
        return Outcome::TimedOut;
      }
      continue;
    }
    if (m_changed.wait_until(lock, deadline) == std::cv_status::timeout) {
      if (ready()) return Outcome::Ready;
      return m_gone ? Outcome::Gone : Outcome::TimedOut;
    }
  }
}

void SimHidDevice::Sort(std::size_t length) {
  // Empty packets and unknown types carry nothing for us and are dropped.
  if (length < 2) return;
  const std::uint8_t* body = m_packet.data() + 1;
  switch (m_packet[0]) {
    case kSimHidInputReport:
      // Once kMaxQueuedInputs reports are waiting, later ones are dropped until ReadReport takes
      // some.
      if (m_inputs.size() < kMaxQueuedInputs) m_inputs.emplace_back(body, body + (length - 1));
      break;
    case kSimHidFeatureAck:
      // Only the first ack after SetFeature arms the wait is kept; acks arriving outside that
      // window are ignored.
      if (m_awaitingAck && !m_ackStatus) m_ackStatus = body[0];
      break;
    default:
      break;
  }
}

bool SimHidDevice::SendPacket(std::uint8_t type, const std::uint8_t* report, std::size_t length,
                              SeqPacketSocket::Deadline deadline) {
  return m_socket.Send(&type, 1, report, length, deadline) == SeqPacketSocket::Status::Done;
}

int SimHidDevice::WriteReport(const std::uint8_t* report, std::size_t length, std::uint32_t timeoutMs) {
  if (report == nullptr || length == 0 || length > kSimMaxHidReport) return -1;
  // The send does not take m_lock, so a write can go out while another thread is blocked
  // receiving.
  if (!SendPacket(kSimHidOutputReport, report, length, DeadlineAfter(timeoutMs))) return -1;
  return static_cast<int>(length);
}

int SimHidDevice::ReadReport(std::uint8_t* report, std::size_t capacity, std::uint32_t timeoutMs) {
  if (report == nullptr || capacity == 0) return -1;
  const auto deadline = DeadlineAfter(timeoutMs);
  std::unique_lock<std::mutex> lock(m_lock);
  switch (WaitFor(
      lock, [this] { return !m_inputs.empty(); }, deadline)) {
    case Outcome::Ready:
      break;
    case Outcome::TimedOut:
      return 0;
    case Outcome::Gone:
      return -1;
  }
  // Reports come out in arrival order; a report longer than capacity loses its tail.
  const std::vector<std::uint8_t> input = std::move(m_inputs.front());
  m_inputs.pop_front();
  const std::size_t count = std::min(capacity, input.size());
  std::memcpy(report, input.data(), count);
  return static_cast<int>(count);
}

bool SimHidDevice::SetFeature(const std::uint8_t* report, std::size_t length) {
  if (report == nullptr || length == 0 || length > kSimMaxHidReport) return false;
  // One feature request at a time, since there is a single slot for its ack.
  std::lock_guard<std::mutex> oneAtATime(m_featureLock);
  const auto deadline = DeadlineAfter(kSimHidFeatureWaitMs);
  {
    std::lock_guard<std::mutex> lock(m_lock);
    // Arming happens before the send, so an ack that arrives before the wait starts is still kept
    // by Sort.
    m_awaitingAck = true;
    m_ackStatus.reset();
  }
  const bool sent = SendPacket(kSimHidFeatureReport, report, length, deadline);
  std::unique_lock<std::mutex> lock(m_lock);
  const bool acked =
      sent && WaitFor(
                  lock, [this] { return m_ackStatus.has_value(); }, deadline) == Outcome::Ready;
  // An ack status of 0 means applied; any other value, a failed send, or no ack by the deadline
  // gives false.
  const bool applied = acked && *m_ackStatus == 0;
  m_awaitingAck = false;
  m_ackStatus.reset();
  return applied;
}

}  // namespace qor::platform::usb
