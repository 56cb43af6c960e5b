/*
 * Runs one thread per started device that waits for 33-byte input reports and pushes each report's
 * data bytes into the ring, which the reading side empties with Pop. A mutex guards the two
 * positions, while the stop request, silence flag and drop count are atomics. Stop joins the
 * thread before the device is released.
 */
#include "library/link/CHidReceiver.h"

#include <algorithm>
#include <chrono>

#include "platform/Clock.h"
#include "platform/Thread.h"

namespace {

// The thread looks at its stop request at least this often while it waits.
constexpr std::uint32_t kWaitSliceMs = 50;

}  // namespace

CHidReceiver::~CHidReceiver() { Stop(); }

// Any earlier thread is stopped first; if no thread can be created, the device is dropped and
// false returned.
bool CHidReceiver::Start(std::shared_ptr<qor::platform::HidDevice> device) {
  Stop();
  if (!device) return false;
  m_stop.store(false);
  m_device = std::move(device);
  try {
    m_thread = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    m_device.reset();
    return false;
  }
  return true;
}

void CHidReceiver::Stop() {
  m_stop.store(true);
  if (m_thread.joinable()) m_thread.join();
  m_device.reset();
}

bool CHidReceiver::Push(std::uint8_t byte) {
  std::lock_guard lock(m_lock);
  // One slot stays free so that equal positions always mean empty: with read position 0, the ring
  // is full once 4095 bytes are in.
  const std::size_t next = (m_writePos + 1) % kRingSize;
  if (next == m_readPos) return false;
  m_ring[m_writePos] = byte;
  m_writePos = next;
  return true;
}

bool CHidReceiver::Pop(std::uint8_t* byte) {
  std::lock_guard lock(m_lock);
  if (m_readPos == m_writePos) return false;
  *byte = m_ring[m_readPos];
  m_readPos = (m_readPos + 1) % kRingSize;
  return true;
}

std::size_t CHidReceiver::Held() const {
  std::lock_guard lock(m_lock);
  return (m_writePos + kRingSize - m_readPos) % kRingSize;
}

void CHidReceiver::Reset() {
  std::lock_guard lock(m_lock);
  m_readPos = m_writePos = 0;
}

int CHidReceiver::WaitForReport(std::uint8_t* report) {
  const auto deadline = qor::platform::DeadlineAfter(kInputWaitMs);
  while (!m_stop.load()) {
    const int length = m_device->ReadReport(report, kReportSize, kWaitSliceMs);
    // Waits in 50 ms slices so a stop request is seen; a failure's negative length returns at
    // once.
    if (length != 0) return length;
    if (std::chrono::steady_clock::now() >= deadline) return 0;
  }
  return 0;
}

void CHidReceiver::Run() {
  qor::platform::SetCurrentThreadPriority(qor::platform::ThreadPriority::TimeCritical);
  m_noInput.store(false);
  std::uint8_t report[kReportSize];
  while (!m_stop.load()) {
    const int length = WaitForReport(report);
    // A report that arrives after the stop request is not pushed.
    if (m_stop.load()) break;
    if (length != static_cast<int>(kReportSize)) {
      m_noInput.store(true);
      // A failed device answers at once; do not spin on it.
      if (length < 0) qor::platform::SleepMs(kWaitSliceMs);
      continue;
    }
    // The data field holds 30 bytes; a larger count cannot be believed.
    const int count = std::min<int>(report[2], kMaxReportData);
    for (int i = 0; i < count && !m_stop.load(); ++i) {
      if (!Push(report[3 + i])) {
        qor::platform::SleepMs(100);  // ring full: the byte is lost
        m_dropped.fetch_add(1);
      }
    }
    m_noInput.store(false);
  }
}
