/*
 * Implements the libusb bulk-pipe operations. All shared state sits under g_lock: one lazily
 * started libusb context, and per pipe class a weak pointer to the device that is open. OpenDevice
 * finds the first matching device, claims its first interface and records its bulk endpoints.
 * LibusbOpenPipe reuses the recorded device while any pipe of that class still holds it, so the
 * interface is claimed once for both pipes. Each LibusbPipe runs blocking bulk transfers through
 * its own bounce buffer and maps libusb results to TransferResult.
 */
#include "platform/usb/LibusbBackend.h"

#include <libusb.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <mutex>

#include "platform/Clock.h"
#include "platform/UsbIds.h"

namespace qor::platform::usb {

namespace {

using Context = std::shared_ptr<libusb_context>;

// A claimed device with the endpoints of its two pipes (0: none).
class LibusbDevice {
 public:
  // Takes ownership of an open, claimed handle. The context pointer makes the device a co-owner of
  // the library context.
  LibusbDevice(Context context, libusb_device_handle* handle, int interfaceNumber, std::uint8_t outEndpoint,
               std::uint8_t inEndpoint)
      : m_context(std::move(context)),
        m_handle(handle),
        m_interface(interfaceNumber),
        m_outEndpoint(outEndpoint),
        m_inEndpoint(inEndpoint) {}
  ~LibusbDevice() {
    // Releases the claim before the handle is closed. m_context is destroyed after this body, so
    // the context outlives the handle.
    libusb_release_interface(m_handle, m_interface);
    libusb_close(m_handle);
  }
  LibusbDevice(const LibusbDevice&) = delete;
  LibusbDevice& operator=(const LibusbDevice&) = delete;

  libusb_device_handle* Handle() const { return m_handle; }
  std::uint8_t OutEndpoint() const { return m_outEndpoint; }
  std::uint8_t InEndpoint() const { return m_inEndpoint; }

 private:
  Context m_context;  // keeps the context alive as long as the handle
  libusb_device_handle* m_handle;
  int m_interface;
  std::uint8_t m_outEndpoint;
  std::uint8_t m_inEndpoint;
};

std::mutex g_lock;  // guards g_context and g_devices
Context g_context;
// Indexed by IndexOf. Each entry holds only a weak reference: the device is destroyed, and its
// interface released, as soon as the last pipe holding it goes.
std::weak_ptr<LibusbDevice> g_devices[2];

// Called only from OpenDevice, so it always runs under g_lock.
Context SharedContext() {
  if (!g_context) {
    libusb_context* context = nullptr;
    // A failed start (no USB file system, say) is tried again next time.
    if (libusb_init(&context) != LIBUSB_SUCCESS) return nullptr;
    libusb_set_option(context, LIBUSB_OPTION_LOG_LEVEL, LIBUSB_LOG_LEVEL_NONE);
    // libusb_exit runs only when the last reference goes. g_context keeps one reference for the
    // rest of the process.
    g_context = Context(context, libusb_exit);
  }
  return g_context;
}

std::uint16_t ProductIdOf(PipeClass pipeClass) {
  return pipeClass == PipeClass::First ? kPipeClassFirstProductId : kPipeClassSecondProductId;
}

// The first bulk OUT and IN endpoints of the first interface's first
// setting; false when the device has no interface.
bool FindEndpoints(libusb_device* device, int* interfaceNumber, std::uint8_t* out, std::uint8_t* in) {
  libusb_config_descriptor* config = nullptr;
  // When the active configuration cannot be read, configuration 0 is tried instead.
  if (libusb_get_active_config_descriptor(device, &config) != LIBUSB_SUCCESS &&
      libusb_get_config_descriptor(device, 0, &config) != LIBUSB_SUCCESS) {
    return false;
  }
  bool found = false;
  if (config->bNumInterfaces > 0 && config->interface[0].num_altsetting > 0) {
    const libusb_interface_descriptor& setting = config->interface[0].altsetting[0];
    *interfaceNumber = setting.bInterfaceNumber;
    *out = *in = 0;
    for (int i = 0; i < setting.bNumEndpoints; ++i) {
      const libusb_endpoint_descriptor& endpoint = setting.endpoint[i];
      if ((endpoint.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK) != LIBUSB_TRANSFER_TYPE_BULK) continue;
      const bool isIn = (endpoint.bEndpointAddress & LIBUSB_ENDPOINT_DIR_MASK) == LIBUSB_ENDPOINT_IN;
      std::uint8_t& slot = isIn ? *in : *out;
      if (slot == 0) slot = endpoint.bEndpointAddress;
    }
    // Found even when no bulk endpoint exists. LibusbOpenPipe then refuses the pipe whose endpoint
    // is still 0.
    found = true;
  }
  libusb_free_config_descriptor(config);
  return found;
}

// Opens and claims the first device of the class that opens; g_lock held.
std::shared_ptr<LibusbDevice> OpenDevice(PipeClass pipeClass) {
  const Context context = SharedContext();
  if (!context) return nullptr;
  libusb_device** list = nullptr;
  const ssize_t count = libusb_get_device_list(context.get(), &list);
  if (count < 0) return nullptr;
  std::shared_ptr<LibusbDevice> opened;
  // The loop stops at the first device that is both matched and claimed. A device that fails to
  // open or claim is skipped for the next one.
  for (ssize_t i = 0; i < count && !opened; ++i) {
    libusb_device_descriptor descriptor{};
    if (libusb_get_device_descriptor(list[i], &descriptor) != LIBUSB_SUCCESS) continue;
    // Only the vendor id and the product id of the requested class match.
    if (descriptor.idVendor != kRemoteVendorId || descriptor.idProduct != ProductIdOf(pipeClass)) continue;
    int interfaceNumber = 0;
    std::uint8_t out = 0, in = 0;
    if (!FindEndpoints(list[i], &interfaceNumber, &out, &in)) continue;
    libusb_device_handle* handle = nullptr;
    if (libusb_open(list[i], &handle) != LIBUSB_SUCCESS) continue;
    libusb_set_auto_detach_kernel_driver(handle, 1);  // not every platform can; claiming tells
    if (libusb_claim_interface(handle, interfaceNumber) != LIBUSB_SUCCESS) {
      libusb_close(handle);
      continue;
    }
    opened = std::make_shared<LibusbDevice>(context, handle, interfaceNumber, out, in);
  }
  // The 1 drops the list's references. An open handle holds its own reference to its device.
  libusb_free_device_list(list, 1);
  return opened;
}

// libusb's time-out in real milliseconds; 0 would mean "no limit" there,
// so the shortest wait is 1 ms.
unsigned int TransferTimeout(std::uint32_t timeoutMs) {
  // Example: a scaled time-out of 2.3 ms becomes 3 ms, and 0 becomes 1 ms. The upper clamp keeps
  // the value within int range.
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(ScaledDuration(timeoutMs)).count();
  return static_cast<unsigned int>(std::clamp<long long>(ms, 1, 0x7FFFFFFF));
}

TransferResult::Status StatusOf(int rc) {
  if (rc == LIBUSB_SUCCESS) return TransferResult::Status::Done;
  // A time-out may still carry a partial count, which Read and Write pass on with TimedOut.
  if (rc == LIBUSB_ERROR_TIMEOUT) return TransferResult::Status::TimedOut;
  return TransferResult::Status::Failed;
}

class LibusbPipe final : public UsbPipe {
 public:
  LibusbPipe(std::shared_ptr<LibusbDevice> device, bool toRemote)
      : m_device(std::move(device)), m_toRemote(toRemote) {}

  TransferResult Read(void* buffer, std::size_t capacity, std::uint32_t timeoutMs) override {
    // A read on the outgoing pipe, or a null buffer with room, returns the default Failed with
    // count 0.
    if (m_toRemote || (buffer == nullptr && capacity > 0)) return {};
    // Always ask for a whole transfer: a shorter request would leave the
    // rest of the device's transfer to the next read, or overflow.
    int got = 0;
    const int rc = libusb_bulk_transfer(m_device->Handle(), m_device->InEndpoint(), m_buffer.data(),
                                        static_cast<int>(m_buffer.size()), &got, TransferTimeout(timeoutMs));
    const auto status = StatusOf(rc);
    if (status == TransferResult::Status::Failed) return {};
    // Example: the device sends 100 bytes into m_buffer and capacity is 40; 40 bytes are copied
    // and 60 are lost.
    const std::size_t count = std::min(capacity, static_cast<std::size_t>(std::max(got, 0)));
    if (count > 0) std::memcpy(buffer, m_buffer.data(), count);
    return {status, count};
  }

  TransferResult Write(const void* data, std::size_t length, std::uint32_t timeoutMs) override {
    if (!m_toRemote || length > kMaxPipeTransfer || (data == nullptr && length > 0)) return {};
    // libusb takes a non-const buffer for both directions; OUT transfers
    // only read it.
    auto* bytes = const_cast<unsigned char*>(static_cast<const unsigned char*>(data));
    int sent = 0;
    const int rc = libusb_bulk_transfer(m_device->Handle(), m_device->OutEndpoint(), bytes,
                                        static_cast<int>(length), &sent, TransferTimeout(timeoutMs));
    const auto status = StatusOf(rc);
    // On failure any partial count is dropped and count is 0.
    if (status == TransferResult::Status::Failed) return {};
    return {status, static_cast<std::size_t>(std::max(sent, 0))};
  }

 private:
  std::shared_ptr<LibusbDevice> m_device;
  const bool m_toRemote;
  // Each pipe has its own buffer, so a read on one pipe does not share memory with its sibling.
  std::array<unsigned char, kMaxPipeTransfer> m_buffer{};
};

std::size_t IndexOf(PipeClass pipeClass) {
  return pipeClass == PipeClass::First ? 0 : 1;
}

bool LibusbDevicePresent(PipeClass pipeClass) {
  std::lock_guard<std::mutex> lock(g_lock);
  // A device already held by a pipe counts as present without another open or claim.
  if (!g_devices[IndexOf(pipeClass)].expired()) return true;
  // The temporary is destroyed at the end of this statement, which releases and closes the device
  // again.
  return OpenDevice(pipeClass) != nullptr;  // opened for the test, released again
}

std::unique_ptr<UsbPipe> LibusbOpenPipe(PipeClass pipeClass, const std::string& pipeName) {
  std::lock_guard<std::mutex> lock(g_lock);
  std::weak_ptr<LibusbDevice>& slot = g_devices[IndexOf(pipeClass)];
  // Reuses the device claimed for the sibling pipe while that pipe is still alive.
  std::shared_ptr<LibusbDevice> device = slot.lock();
  if (!device) {
    device = OpenDevice(pipeClass);
    if (!device) return nullptr;
    slot = device;
  }
  const bool toRemote = pipeName == "0";
  // If the pipe has no endpoint, it returns null. A device opened just for this call is then
  // released, since nothing else holds it.
  if ((toRemote ? device->OutEndpoint() : device->InEndpoint()) == 0) return nullptr;
  return std::make_unique<LibusbPipe>(std::move(device), toRemote);
}

}  // namespace

// Backs "libusb" with the presence test and the pipe opener.
const PipeBackendOps kLibusbPipeBackend = {"libusb", LibusbDevicePresent, LibusbOpenPipe};

}  // namespace qor::platform::usb
