/*
 * Implements the hidapi HID operations table. Enumeration lists each hidraw path once. Opening
 * checks that the path is a hidraw node and takes an exclusive flock on it before hidapi opens it;
 * the lock descriptor then lives as long as the device. The device runs every hidapi call under
 * one mutex and reads in short slices against a deadline. Normalise reshapes input reports, using
 * the report-descriptor parser at the end of the file to know whether they already start with an
 * id.
 */
#include "platform/usb/HidapiBackend.h"

#include <fcntl.h>
#include <hidapi.h>
#include <linux/hidraw.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <vector>

#include "platform/Clock.h"

namespace qor::platform::usb {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Sizes the shared read buffer and caps write and feature lengths.
constexpr std::size_t kMaxReport = 4096;  // hidraw's largest report

bool StartHidapi() {
  // The static local runs hid_init once, even when several threads arrive together. A failed start
  // is remembered, so later calls fail without trying again.
  static const bool started = hid_init() == 0;
  return started;
}

// The report descriptor of a hidraw node, from sysfs; empty when unknown.
std::vector<unsigned char> ReportDescriptorOf(const std::string& path) {
  const std::string node = std::filesystem::path(path).filename().native();
  // Only names starting with "hidraw" have a sysfs entry to read. Any other path yields an empty
  // descriptor, which counts as unnumbered.
  if (node.rfind("hidraw", 0) != 0) return {};
  std::ifstream file("/sys/class/hidraw/" + node + "/device/report_descriptor", std::ios::binary);
  if (!file) return {};
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

class HidapiDevice final : public HidDevice {
 public:
  HidapiDevice(hid_device* device, int lockFd, bool numbered)
      : m_device(device), m_lockFd(lockFd), m_numbered(numbered) {}
  ~HidapiDevice() override {
    hid_close(m_device);
    ::close(m_lockFd);
  }
  HidapiDevice(const HidapiDevice&) = delete;
  HidapiDevice& operator=(const HidapiDevice&) = delete;

  int WriteReport(const std::uint8_t* report, std::size_t length, std::uint32_t /*timeoutMs*/) override {
    if (report == nullptr || length == 0 || length > kMaxReport) return -1;
    std::lock_guard<std::mutex> lock(m_lock);
    const int written = hid_write(m_device, report, length);
    return written < 0 ? -1 : written;
  }

  int ReadReport(std::uint8_t* report, std::size_t capacity, std::uint32_t timeoutMs) override {
    if (report == nullptr || capacity == 0) return -1;
    const auto deadline = DeadlineAfter(timeoutMs);
    for (;;) {
      // Each pass recomputes the time left. Example: with 25 ms left the slices are 10, 10 and 5
      // ms. A deadline already past gives a slice of 0, which polls once without waiting.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
      const int slice = static_cast<int>(std::clamp<long long>(left, 0, kReadSliceMs));
      int got;
      {
        // The lock is held for one slice only, so a WriteReport or SetFeature waiting on it gets
        // in between slices.
        std::lock_guard<std::mutex> lock(m_lock);
        got = hid_read_timeout(m_device, m_buffer.data(), m_buffer.size(), slice);
      }
      if (got < 0) return -1;
      if (got > 0) return Normalise(report, capacity, static_cast<std::size_t>(got));
      // A zero slice means the deadline was already reached, so an empty poll ends the wait with
      // 0.
      if (slice == 0 || SteadyClock::now() >= deadline) return 0;
    }
  }

  bool SetFeature(const std::uint8_t* report, std::size_t length) override {
    if (report == nullptr || length == 0 || length > kMaxReport) return false;
    std::lock_guard<std::mutex> lock(m_lock);
    return hid_send_feature_report(m_device, report, length) >= 0;
  }

 private:
  // Example without report ids: got 8 and capacity 4 gives report[0] = 0, then 3 data bytes, and a
  // return of 4; the other 5 bytes are lost. With ids, up to capacity bytes are copied as read.
  int Normalise(std::uint8_t* report, std::size_t capacity, std::size_t got) const {
    if (m_numbered) {
      const std::size_t count = std::min(capacity, got);
      std::memcpy(report, m_buffer.data(), count);
      return static_cast<int>(count);
    }
    // ReadReport has already refused a zero capacity, so capacity - 1 cannot wrap.
    report[0] = 0;
    const std::size_t count = std::min(capacity - 1, got);
    std::memcpy(report + 1, m_buffer.data(), count);
    return static_cast<int>(count + 1);
  }

  hid_device* const m_device;
  const int m_lockFd;
  const bool m_numbered;
  std::mutex m_lock;  // every hidapi call on m_device; m_buffer
  std::array<unsigned char, kMaxReport> m_buffer{};
};

std::vector<HidDeviceInfo> HidapiEnumerate() {
  if (!StartHidapi()) return {};
  std::vector<HidDeviceInfo> devices;
  hid_device_info* list = hid_enumerate(0, 0);
  // hidapi lists a device once per top-level usage; we list it once.
  std::set<std::string> seen;
  for (const hid_device_info* info = list; info != nullptr; info = info->next) {
    // The set drops repeats of a path that hidapi lists more than once; entries without a path are
    // skipped.
    if (info->path == nullptr || !seen.insert(info->path).second) continue;
    devices.push_back({info->path, info->vendor_id, info->product_id});
  }
  hid_free_enumeration(list);
  return devices;
}

std::unique_ptr<HidDevice> HidapiOpen(const std::string& path) {
  if (!StartHidapi()) return nullptr;
  // This descriptor serves the hidraw check and the flock. O_NONBLOCK keeps the open from waiting.
  const int lockFd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (lockFd < 0) return nullptr;
  // hidapi would open any file; only a hidraw node answers its info request.
  hidraw_devinfo info{};
  if (::ioctl(lockFd, HIDIOCGRAWINFO, &info) != 0) {
    ::close(lockFd);
    return nullptr;
  }
  // LOCK_NB makes a node already locked by another cooperating user fail at once instead of
  // blocking.
  if (::flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
    ::close(lockFd);
    return nullptr;
  }
  hid_device* device = hid_open_path(path.c_str());
  // Each failure path closes lockFd. On success the device takes ownership of it and closes it in
  // its destructor.
  if (device == nullptr) {
    ::close(lockFd);
    return nullptr;
  }
  const std::vector<unsigned char> descriptor = ReportDescriptorOf(path);
  return std::make_unique<HidapiDevice>(device, lockFd,
                                        ReportDescriptorUsesIds(descriptor.data(), descriptor.size()));
}

}  // namespace

// Walks the descriptor item by item and stops at the first Report ID item. Any item that runs past
// the end ends the loop and gives false.
bool ReportDescriptorUsesIds(const unsigned char* descriptor, std::size_t length) {
  std::size_t at = 0;
  while (at < length) {
    const unsigned char prefix = descriptor[at];
    if (prefix == 0xFE) {  // long item: size byte, tag byte, data
      if (at + 1 >= length) return false;
      // Example: a long item whose size byte is 5 advances `at` by 8 (prefix, size, tag and 5 data
      // bytes).
      at += 3 + descriptor[at + 1];
      continue;
    }
    // Short item: Report ID is the global item with tag 8 (prefix 1000 01ss).
    if ((prefix & 0xFC) == 0x84) return true;
    // The size code 3 stands for 4 data bytes; codes 0 to 2 are the byte counts themselves. A
    // prefix with low bits 01 advances `at` by 2.
    const std::size_t size = (prefix & 0x03) == 3 ? 4 : (prefix & 0x03);
    at += 1 + size;
  }
  return false;
}

// Backs "hidapi" with these two functions.
const HidBackendOps kHidapiBackend = {"hidapi", HidapiEnumerate, HidapiOpen};

}  // namespace qor::platform::usb
