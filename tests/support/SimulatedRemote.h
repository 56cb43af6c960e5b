// A simulated remote on any of the links the library reaches it by: serial
// port 1 on a pseudo-terminal, a USB HID remote, or a device of the remote's
// own USB driver (device type 6 or 7).
#pragma once

#include <memory>
#include <string>

#include "SimulatedSerialRemote.h"
#include "SimulatedUsbRemote.h"

enum class RemoteLinkKind { kSerial, kHid, kPipe6, kPipe7 };

inline const char* LinkName(RemoteLinkKind kind) {
  switch (kind) {
    case RemoteLinkKind::kSerial: return "Serial";
    case RemoteLinkKind::kHid: return "Hid";
    case RemoteLinkKind::kPipe6: return "Pipe6";
    case RemoteLinkKind::kPipe7: return "Pipe7";
  }
  return "?";
}

class SimulatedRemote {
 public:
  SimulatedRemote(RemoteLinkKind kind, qor::sim::CRemoteProfile profile) : m_kind(kind) {
    if (kind == RemoteLinkKind::kSerial) {
      m_serial = std::make_unique<SimulatedSerialRemote>(profile);
      return;
    }
    if (kind != RemoteLinkKind::kHid) profile.boot.deviceType = kind == RemoteLinkKind::kPipe6 ? 6 : 7;
    m_usb = std::make_unique<SimulatedUsbRemote>(
        kind == RemoteLinkKind::kHid ? SimulatedUsbRemote::Kind::kHid : SimulatedUsbRemote::Kind::kPipe, profile);
  }

  qor::sim::CRemote& Remote() { return m_serial ? m_serial->remote : m_usb->remote; }
  SimulatedUsbRemote& Usb() { return *m_usb; }
  SimulatedRemoteControls& Controls() {
    return m_serial ? static_cast<SimulatedRemoteControls&>(*m_serial) : *m_usb;
  }

  // The device type of the library's family for this link, and its boot loader's rate.
  int DeviceType() const {
    switch (m_kind) {
      case RemoteLinkKind::kSerial: return 0;
      case RemoteLinkKind::kHid: return 3;
      case RemoteLinkKind::kPipe6: return 6;
      case RemoteLinkKind::kPipe7: return 7;
    }
    return 0;
  }
  int BootBaud() const { return m_kind == RemoteLinkKind::kHid ? 57600 : 115200; }
  RemoteLinkKind Kind() const { return m_kind; }

 private:
  RemoteLinkKind m_kind;
  std::unique_ptr<SimulatedSerialRemote> m_serial;
  std::unique_ptr<SimulatedUsbRemote> m_usb;
};
