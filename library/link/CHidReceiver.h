// Collects a HID device's input reports from a thread of its own into a
// 4096-byte ring buffer that the link's reading side empties.
//
// The ring keeps one place free, so it holds at most 4095 bytes; bytes leave
// in the order they arrived. When it is full, a byte waits 100 ms and is
// then dropped.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/HidDevice.h"

class CHidReceiver {
 public:
  static constexpr std::size_t kRingSize = 4096;
  static constexpr std::size_t kReportSize = 33;
  static constexpr int kMaxReportData = 30;
  // A report must come within this time or the device counts as silent.
  static constexpr std::uint32_t kInputWaitMs = 5000;

  CHidReceiver() = default;
  ~CHidReceiver();
  CHidReceiver(const CHidReceiver&) = delete;
  CHidReceiver& operator=(const CHidReceiver&) = delete;

  // Starts the receive thread on `device`; false when it cannot start.
  bool Start(std::shared_ptr<qor::platform::HidDevice> device);
  // Asks the thread to end and waits for it.
  void Stop();
  bool IsRunning() const { return m_thread.joinable(); }

  bool Push(std::uint8_t byte);
  bool Pop(std::uint8_t* byte);
  void Reset();
  // Bytes in the ring now.
  std::size_t Held() const;
  // Bytes the thread dropped because the ring was full, since construction.
  std::size_t Dropped() const { return m_dropped.load(); }

  // False while no complete report came within the last wait.
  bool IsAlive() const { return !m_noInput.load(); }

 private:
  void Run();
  // Waits up to kInputWaitMs for one report; its length, 0 when none came,
  // -1 when the device failed.
  int WaitForReport(std::uint8_t* report);

  std::thread m_thread;
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_noInput{false};
  std::atomic<std::size_t> m_dropped{0};
  std::shared_ptr<qor::platform::HidDevice> m_device;

  mutable std::mutex m_lock;  // guards the two positions
  std::uint8_t m_ring[kRingSize] = {};
  std::size_t m_writePos = 0;
  std::size_t m_readPos = 0;
};
