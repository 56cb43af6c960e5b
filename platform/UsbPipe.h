// Bulk pipes of the remote's own USB driver.
//
// The driver exposes two device interface classes; a device of either class
// offers the pipes "0" (data to the remote) and "1" (data from the remote).
// One transfer is one USB bulk transfer of at most kMaxPipeTransfer bytes.
//
// Back-ends (chosen at every presence test and open; an open pipe keeps its
// back-end; operation tables in usb/UsbBackend.h):
//  - simulated, when QORCOM_SIM_DIR is set and not empty: Unix-domain
//    SOCK_SEQPACKET sockets under that folder (protocol in simulator/README.md);
//  - libusb-1.0 otherwise: the class is a vendor/product id pair
//    (UsbIds.h), pipe "0" the first bulk OUT endpoint of the device's first
//    interface, pipe "1" its first bulk IN one.
//
// Pipe "0" is written only and pipe "1" read only: the other direction fails.
// A pipe may be read by one thread while another writes its sibling; destroy
// a pipe only when no call on it runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace qor::platform {

constexpr std::size_t kMaxPipeTransfer = 4096;

enum class PipeClass { First, Second };

// Outcome of one transfer.
struct TransferResult {
  enum class Status { Done, TimedOut, Failed };
  Status status = Status::Failed;
  // Bytes moved; may be non-zero with TimedOut when a transfer was cut short.
  std::size_t count = 0;
};

class UsbPipe {
 public:
  virtual ~UsbPipe() = default;
  // Waits up to `timeoutMs` (scaled milliseconds; 0 waits not at all) for one
  // transfer from the remote and copies up to `capacity` bytes of it; the
  // rest of a longer transfer is lost. A transfer that does not come in time
  // is cancelled. May block for the time-out; never longer. A zero-length
  // transfer is Done with count 0; a device that went away is Failed at once.
  // (libusb cannot wait "not at all": there 0 waits 1 ms.)
  virtual TransferResult Read(void* buffer, std::size_t capacity, std::uint32_t timeoutMs) = 0;
  // Sends one transfer of at most kMaxPipeTransfer bytes (0 sends a
  // zero-length transfer; more fails and sends nothing), giving up after
  // `timeoutMs` scaled milliseconds.
  virtual TransferResult Write(const void* data, std::size_t length, std::uint32_t timeoutMs) = 0;
};

// True when a device of the class is present and can be opened.
bool UsbPipeDevicePresent(PipeClass pipeClass);

// Opens pipe `pipeName` ("0" or "1") of the first present device of the
// class whose device opens; null when there is none or the pipe won't open.
std::unique_ptr<UsbPipe> OpenUsbPipe(PipeClass pipeClass, const std::string& pipeName);

}  // namespace qor::platform
