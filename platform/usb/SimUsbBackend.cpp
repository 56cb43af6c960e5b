/*
 * Implements the simulated back-end tables by walking the folder named by SimUsbRoot. Pipe devices
 * are sub-folders of a class folder that hold the sockets "0" and "1"; HID devices are sockets in
 * the HID folder whose names parse as "<vid>-<pid>-<index>". Listings are sorted by file name, so
 * repeated calls see devices in the same order. Presence checks look only at file types, while
 * opens actually connect. An opened pipe wraps one socket and turns its send and receive statuses
 * into transfer results.
 */
#include "platform/usb/SimUsbBackend.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/Clock.h"
#include "platform/UsbIds.h"
#include "platform/usb/SeqPacketSocket.h"
#include "platform/usb/SimHidDevice.h"
#include "platform/usb/SimUsbProtocol.h"

namespace qor::platform::usb {

namespace {

namespace fs = std::filesystem;

// One pipe: a connection to the socket "0" or "1" of a device folder. A
// packet is a transfer; "0" only carries data to the remote, "1" only data
// from it, as the bulk endpoints behind them.
class SimUsbPipe final : public UsbPipe {
 public:
  // m_toRemote is true only for pipe "0" and fixes the one direction this pipe may carry.
  SimUsbPipe(SeqPacketSocket socket, bool toRemote) : m_socket(std::move(socket)), m_toRemote(toRemote) {}

  TransferResult Read(void* buffer, std::size_t capacity, std::uint32_t timeoutMs) override {
    // Reading a to-remote pipe gives the default-constructed result, the same as a closed socket,
    // not a time-out.
    if (m_toRemote) return {};
    const auto got = m_socket.Receive(buffer, capacity, DeadlineAfter(timeoutMs));
    switch (got.status) {
      case SeqPacketSocket::Status::Done:
        return {TransferResult::Status::Done, got.length};
      case SeqPacketSocket::Status::TimedOut:
        return {TransferResult::Status::TimedOut, 0};
      case SeqPacketSocket::Status::Closed:
        break;
    }
    return {};
  }

  TransferResult Write(const void* data, std::size_t length, std::uint32_t timeoutMs) override {
    // A write in the wrong direction or above kMaxPipeTransfer fails before anything is sent; a
    // packet that is sent counts as the whole length.
    if (!m_toRemote || length > kMaxPipeTransfer) return {};
    switch (m_socket.Send(data, length, DeadlineAfter(timeoutMs))) {
      case SeqPacketSocket::Status::Done:
        return {TransferResult::Status::Done, length};
      case SeqPacketSocket::Status::TimedOut:
        return {TransferResult::Status::TimedOut, 0};
      case SeqPacketSocket::Status::Closed:
        break;
    }
    return {};
  }

 private:
  SeqPacketSocket m_socket;
  const bool m_toRemote;
};

bool IsSocket(const fs::path& path) {
  std::error_code ec;
  // The error code keeps a missing or unreadable path from throwing. Status follows symbolic
  // links, so a link to a socket counts as one.
  return fs::is_socket(fs::status(path, ec));
}

// Entries of `folder` in byte-wise name order; none when it cannot be read.
std::vector<fs::path> SortedEntries(const fs::path& folder) {
  std::vector<fs::path> entries;
  std::error_code ec;
  // An error on opening or on any step ends the listing; entries gathered before a mid-listing
  // error are still returned, sorted.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    entries.push_back(it->path());
  }
  // Native file names compared byte by byte give an order that does not depend on locale, for
  // example "10" before "9".
  std::sort(entries.begin(), entries.end(), [](const fs::path& a, const fs::path& b) {
    return a.filename().native() < b.filename().native();
  });
  return entries;
}

// Device folders of a pipe class, in name order.
std::vector<fs::path> PipeDevices(PipeClass pipeClass) {
  const std::string root = SimUsbRoot();
  // An unset or empty root means the real back-end applies, so no devices are listed.
  if (root.empty()) return {};
  const char* classId = pipeClass == PipeClass::First ? kPipeClassFirstGuid : kPipeClassSecondGuid;
  std::vector<fs::path> devices;
  for (const fs::path& entry : SortedEntries(fs::path(root) / classId)) {
    std::error_code ec;
    if (fs::is_directory(entry, ec)) devices.push_back(entry);
  }
  return devices;
}

bool SimPipeDevicePresent(PipeClass pipeClass) {
  // Present: both pipe sockets exist. Whether someone listens shows when a
  // pipe is opened; connecting here would look like an open to the device.
  for (const fs::path& device : PipeDevices(pipeClass)) {
    // Only file types are checked, so a device with either socket missing is passed over.
    if (IsSocket(device / "0") && IsSocket(device / "1")) return true;
  }
  return false;
}

std::unique_ptr<UsbPipe> SimOpenPipe(PipeClass pipeClass, const std::string& pipeName) {
  for (const fs::path& device : PipeDevices(pipeClass)) {
    const fs::path pipe = device / pipeName;
    if (!IsSocket(pipe)) continue;
    SeqPacketSocket socket = SeqPacketSocket::Connect(pipe.native());
    // A device whose socket does not connect is skipped and the next in name order is tried; each
    // call picks its device afresh.
    if (socket.IsOpen()) return std::make_unique<SimUsbPipe>(std::move(socket), pipeName == "0");
  }
  return nullptr;
}

bool ParseHex4(const std::string& text, std::size_t at, std::uint16_t* value) {
  // Four characters are needed from `at`. For example, "1a2B" gives 1*4096 + 10*256 + 2*16 + 11 =
  // 6699, and four hex digits never exceed 0xFFFF.
  if (text.size() < at + 4) return false;
  unsigned result = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const char c = text[i];
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return false;
    }
    result = result * 16 + digit;
  }
  *value = static_cast<std::uint16_t>(result);
  return true;
}

std::vector<HidDeviceInfo> SimEnumerateHid() {
  const std::string root = SimUsbRoot();
  if (root.empty()) return {};
  std::vector<HidDeviceInfo> devices;
  for (const fs::path& entry : SortedEntries(fs::path(root) / kSimHidFolder)) {
    const auto name = ParseSimHidName(entry.filename().native());
    // The name is checked before the file type, so both a badly named socket and a well-named
    // non-socket are left out.
    if (!name || !IsSocket(entry)) continue;
    devices.push_back({entry.native(), name->vendorId, name->productId});
  }
  return devices;
}

std::unique_ptr<HidDevice> SimOpenHid(const std::string& path) {
  return SimHidDevice::Open(path);
}

}  // namespace

std::optional<SimHidName> ParseSimHidName(const std::string& name) {
  SimHidName result;
  // A length of at least 11 leaves one or more index characters after the dash at position 9. The
  // index itself is not checked, so "1a2b-3c4d-x" parses.
  if (name.size() < 11 || name[4] != '-' || name[9] != '-') return std::nullopt;
  if (!ParseHex4(name, 0, &result.vendorId) || !ParseHex4(name, 5, &result.productId)) return std::nullopt;
  return result;
}

const PipeBackendOps kSimPipeBackend = {"simulated", SimPipeDevicePresent, SimOpenPipe};
const HidBackendOps kSimHidBackend = {"simulated", SimEnumerateHid, SimOpenHid};

}  // namespace qor::platform::usb
