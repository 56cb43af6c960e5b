// Carries a remote over the simulated USB back-end: the remote listens on
// Unix-domain SOCK_SEQPACKET sockets under a folder (QORCOM_SIM_DIR of the
// host), as README.md, section "Simulated USB back-end", describes.
//
//  - CPipeTransport: a device of the remote's own USB driver with the bulk
//    pipes "0" (to the remote) and "1" (from the remote). There is no UART in
//    between: the host is always understood. Every piece the program sends
//    goes out as transfers of its own, one per reply line or boot loader
//    answer. When the remote switches programs it re-enumerates: the device
//    of the old program is unplugged and, a moment later, the one of the new
//    program appears (the application in the interface class chosen by the
//    options, the boot loader in the second class for device type 6 and the
//    first for type 7), under the same device name. A remote parked for a
//    configuration transfer stays on the bus instead: the application's device
//    stays plugged (and hears nothing) while the boot loader's device is
//    plugged next to it, or, where both are in the same class, the boot
//    loader answers on the application's pipes; when the application resumes,
//    only the boot loader's device leaves. So a host that reopens the
//    application's pipes right after the transfer finds them.
//  - CHidTransport: a USB HID remote, a HID-to-UART bridge in front of the
//    remote's UART. The bridge's line format is set by the host's 6-byte
//    format feature report; until then, and whenever it differs from the
//    remote's UART, the two ends do not understand each other. The bridge
//    stays on the bus when the remote switches programs; only the UART's
//    format changes (the boot loader listens at 57600 8O1).
//
// Each transport runs one thread; the sockets and the device folder it made
// are removed at Stop (a device unplugged).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "CInboundLine.h"
#include "CLineSettings.h"
#include "CRemote.h"
#include "TransportWait.h"
#include "platform/UsbIds.h"

namespace qor::sim {

// Common part: the listening sockets, the thread, the wake-up and the
// transfers waiting for room on a connection. A transport shows one device,
// or two at a time (device 0 and device 1, each with its sockets and the
// folders made for them); each can be unplugged and plugged again (at other
// places) while the thread runs.
class CUsbTransport {
 public:
  virtual ~CUsbTransport();
  CUsbTransport(const CUsbTransport&) = delete;
  CUsbTransport& operator=(const CUsbTransport&) = delete;

  // Creates the sockets and starts the thread. Returns an empty text, or what failed.
  std::string Start();
  // The device is unplugged: connections closed, sockets removed, thread ended.
  void Stop();
  // True once the device is gone, by Stop or by the remote's "disconnect_on" fault.
  bool Disconnected() const { return m_gone.load(); }
  // Where the device appears (its folder, or its socket).
  virtual std::string Location() const = 0;

 protected:
  explicit CUsbTransport(CRemote& remote);

  struct Socket {
    std::string path;
    int device = 0;  // whose socket: device 0 or 1
    int role = 0;    // its place in SocketPaths(device)
    int listener = -1;
    int connection = -1;
    std::deque<std::string> outgoing;  // packets waiting for room
  };

  // The sockets of `device` to listen on; called by Plug.
  virtual std::vector<std::string> SocketPaths(int device) const = 0;
  // Makes the folders `device` needs, through MakeFolder.
  virtual std::string MakeFolders(int device) = 0;

  // Makes the folders and the listening sockets of `device`. Returns an empty
  // text, or what failed (nothing of the device is left plugged then).
  std::string Plug(int device);
  // Closes the device's connections, removes its sockets and the folders made
  // for them, then tells the subclass (Unplugged).
  void Unplug(int device);
  void UnplugAll();
  bool Plugged(int device) const;
  // The socket of `device` at `role`, if plugged.
  std::optional<std::size_t> SocketOf(int device, int role) const;
  // Sends what waits for `socket` as far as the connection takes it.
  void Flush(Socket& socket);

  // A second connection on a socket: true hangs up the older one and takes
  // the newer (pipes), false refuses the newer at once (a HID device serves
  // one user at a time).
  virtual bool NewerConnectionWins() const = 0;
  // Events of the thread; the socket index is the one of SocketPaths.
  virtual void Accepted(std::size_t socket) = 0;
  virtual void Packet(std::size_t socket, const std::uint8_t* data, std::size_t size) = 0;
  virtual void Closed(std::size_t socket) = 0;
  // A device has gone, with its connections.
  virtual void Unplugged() = 0;
  // Moves the remote's due output into outgoing packets.
  virtual void Service() = 0;
  // How long the thread may wait before Service must run again (besides the
  // remote's own next event); none by default.
  virtual std::chrono::nanoseconds ServiceDue() const { return std::chrono::nanoseconds::max(); }

  // Helpers for the events.
  void Hangup(std::size_t socket);  // closes the connection and drops its packets
  void Queue(std::size_t socket, std::string packet);
  // Makes `path` with its missing parents, noted for removal when `device` is unplugged.
  std::string MakeFolder(const std::string& path, int device);

  CRemote& m_remote;
  std::vector<Socket> m_sockets;

 private:
  void Run();
  void Shutdown();

  std::map<int, std::vector<std::string>> m_madeFolders;  // by device, innermost first

  CWakeEvent m_wake;
  bool m_started = false;
  bool m_shutDown = false;
  std::thread m_thread;
  std::mutex m_stopMutex;
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_gone{false};
};

struct PipeOptions {
  std::string simDir;        // QORCOM_SIM_DIR of the host
  bool secondClass = false;  // the application's device in the driver's second interface class
  std::string deviceName = "remote";
  bool pace = false;  // transfers take the time of full-speed bulk packets (scaled)
};

class CPipeTransport : public CUsbTransport {
 public:
  using Options = PipeOptions;
  // `remote` must outlive the transport.
  CPipeTransport(CRemote& remote, Options options);
  ~CPipeTransport() override;
  // The folder of the device plugged now (or last), holding the sockets "0" and "1".
  std::string Location() const override;
  // Largest transfer the remote sends.
  static constexpr std::size_t kMaxTransfer = 4096;
  // Time between unplugging one program's device and plugging the next one's
  // (scaled milliseconds).
  static constexpr std::uint32_t kReenumerateMs = 200;
  // Full-speed bulk: packets of 64 bytes, at most 19 of them per millisecond.
  static constexpr std::size_t kBulkPacket = 64;
  static constexpr std::size_t kBulkPacketsPerMs = 19;

 private:
  std::vector<std::string> SocketPaths(int device) const override;
  std::string MakeFolders(int device) override;
  bool NewerConnectionWins() const override { return true; }
  void Accepted(std::size_t socket) override;
  void Packet(std::size_t socket, const std::uint8_t* data, std::size_t size) override;
  void Closed(std::size_t socket) override;
  void Unplugged() override;
  void Service() override;
  std::chrono::nanoseconds ServiceDue() const override;
  void UpdateOpen();
  // Follows a switch of the remote's program: re-enumerates, or keeps a
  // parked remote on the bus.
  void FollowSwitch();
  // The device folder for `program`.
  std::string FolderFor(RemoteProgram program) const;
  // Moves paced transfers whose time has come to pipe "1" (all of them with `all`).
  void ReleasePaced(bool all);
  // Queues a transfer on pipe "1" of the device the running program speaks on.
  void QueueToHost(std::string transfer);

  const Options m_options;
  mutable std::mutex m_folderMutex;
  std::string m_folders[2];  // of device 0 and device 1
  int m_active = 0;          // the device the running program speaks on
  bool m_parkedRun = false;  // the running program took over a parked remote's bus
  bool m_open = false;
  int m_pluggedStarts = 0;  // the remote's program starts when the device was plugged
  std::chrono::steady_clock::time_point m_plugAt{};
  struct Paced {
    std::chrono::steady_clock::time_point ready;
    std::string bytes;
  };
  std::deque<Paced> m_paced;
  CInboundLine m_inbound;  // the host's transfers on their way over the bus (paced)
  static std::chrono::steady_clock::duration BusTime(std::size_t bytes);
};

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
  std::vector<std::string> SocketPaths(int device) const override;
  std::string MakeFolders(int device) override;
  bool NewerConnectionWins() const override { return false; }
  void Accepted(std::size_t socket) override;
  void Packet(std::size_t socket, const std::uint8_t* data, std::size_t size) override;
  void Closed(std::size_t socket) override;
  void Unplugged() override;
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
