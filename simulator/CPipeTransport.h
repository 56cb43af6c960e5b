// The remote as a device of its own USB driver on the simulated USB back-end,
// with the bulk pipes "0" (to the remote) and "1" (from the remote). There is
// no UART in between: the host is always understood. Every piece the program
// sends goes out as transfers of its own, one per reply line or boot loader
// answer.
//
// When the remote switches programs it re-enumerates: the device of the old
// program is unplugged and, a moment later, the one of the new program
// appears (the application in the interface class chosen by the options, the
// boot loader in the second class for device type 6 and the first for type
// 7), under the same device name. A remote parked for a configuration
// transfer stays on the bus instead: the application's device stays plugged
// (and hears nothing) while the boot loader's device is plugged next to it,
// or, where both are in the same class, the boot loader answers on the
// application's pipes; when the application resumes, only the boot loader's
// device leaves. So a host that reopens the application's pipes right after
// the transfer finds them.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "CInboundLine.h"
#include "CUsbTransport.h"

namespace qor::sim {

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
  std::string PlugPaths(int device, std::vector<std::string>* paths) override;
  void ConnectionsChanged() override;
  void Packet(std::size_t socket, const std::uint8_t* data, std::size_t size) override;
  void Service() override;
  std::chrono::nanoseconds ServiceDue() const override;
  // Tells the remote when the host starts or stops holding a pipe of the
  // device the running program speaks on.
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

}  // namespace qor::sim
