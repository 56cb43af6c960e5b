// The flash module's link: it carries the boot loader's frames over one of
// three link kinds (USB HID through a CHidPort of its own; serial ports
// COM1..COM15; full-speed USB through the read pipe "1" and write pipe "0" of
// the remote's USB driver) and runs the link thread, which owns all traffic
// while it runs: it reads the ports, feeds every received byte to the
// client's frame receiver, drives the client's protocol clock and writes the
// frames the protocol queues through the IHexloadTransmitter side.
//
// Threads. The caller's thread selects the link kind, starts and stops the
// link and asks IsHidAlive; everything else runs on the link thread once it
// exists (tests drive it without one, from their own thread, through
// Configure, OpenPorts and PollStep). The values both threads touch are
// atomic. One caller thread at a time may start and stop the link.
//
// A start while a link thread runs keeps that thread: the new port and rate
// (and a link kind selected since) are handed to it, it closes and reopens
// its ports when they changed, and the start returns the outcome of that
// opening. Two link threads never drive the module.
//
// The client and the reporter must outlive the link.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "library/flash/CFlashReporter.h"
#include "library/flash/CHexloadSerialPorts.h"
#include "library/flash/CHexloadTrace.h"
#include "library/flash/HexloadTypes.h"
#include "library/flash/IHexloadLink.h"
#include "library/link/CHidPort.h"
#include "platform/UsbPipe.h"

class CHexloadLink : public IHexloadTransmitter {
 public:
  static constexpr int kTransmitBufferSize = hexload::kTransmitBufferSize;  // 4120
  static constexpr int kReceiveBufferSize = hexload::kLinkReadSize;         // 4096
  static constexpr int kPortCount = CHexloadSerialPorts::kPortCount;        // COM1..COM15
  static constexpr int kInitialTickPeriodMs = 50;
  static constexpr int kInitialUsbReadTimeoutMs = 400;
  // A full-speed USB remote is looked for during about 60 s.
  static constexpr int kFullUsbOpenAttempts = 121;
  static constexpr std::uint32_t kFullUsbOpenPauseMs = 500;
  static constexpr std::uint32_t kFullUsbWriteWaitMs = 100;
  static constexpr int kHidReadTimeoutMs = 300;
  // Shortest pause between two loop steps on serial and HID while nothing flows
  // (full-speed USB is paced by its read).
  static constexpr std::uint32_t kPollPauseMs = 2;
  // A tick further behind than this drops the ticks it missed.
  static constexpr std::uint32_t kTickLagLimitMs = 20;
  // Longest time the thread is deaf to a stop request inside one wait.
  static constexpr std::uint32_t kStopCheckMs = 100;

  CHexloadLink(IHexloadLinkClient& client, CFlashReporter& reporter);
  // Stops the link thread and closes the ports.
  ~CHexloadLink() override;
  CHexloadLink(const CHexloadLink&) = delete;
  CHexloadLink& operator=(const CHexloadLink&) = delete;

  // ---- Link kind (HexloadLinkKind); full-speed USB at construction, variant 1.
  void SetLinkHid() { m_kind.store(HEXLOAD_LINK_HID); }
  void SetLinkCom() { m_kind.store(HEXLOAD_LINK_COM); }
  // `variant` is the interface selector handed to OpenUsbPipe: 2 opens the
  // driver's first interface class, any other value its second.
  void SetLinkFullUsb(int variant);
  int LinkKind() const { return m_kind.load(); }
  int FullUsbVariant() const { return m_variant.load(); }

  // ---- Starting and stopping (CHexload::InitCom and ExitCom).
  // "Illegal BaudRate" for a rate other than 1200, 2400, 4800, 9600, 19200,
  // 38400, 57600, 115200 (tested first), "HEXLOAD_InitCom: Illegal COM-Port"
  // for a port outside 0..15, null when both are fine.
  static const char* CheckComParameters(int port, int baud);
  // Stores port (0: every port, 1..15: COM<port>, or the HID device) and rate
  // without opening anything.
  void Configure(int port, int baud);
  // Checks and stores port and rate, opens the ports and starts the link
  // thread (or hands them to the running one). The error text, or null.
  const char* StartCom(int port, int baud);
  // Cancels every job through the client, then stops the link thread, which
  // closes the ports. "No thread to terminate" when none ran.
  const char* ExitCom();
  bool ThreadRunning() const { return m_thread.joinable(); }
  int Port() const { return m_port.load(); }
  int Baud() const { return m_baud.load(); }

  // ---- Ports.
  // Opens the ports of the selected kind unless the link is open already;
  // the error text, or null.
  const char* OpenPorts();
  // Opens one port: the serial slot `index` (COM<index + 1>), the HID device
  // (port number `index`), or the two pipes. The error text, or null.
  const char* OpenPort(int index);
  void ClosePorts();
  // The link-open flag.
  bool IsOpen() const { return m_open.load(); }
  // Serial ports open now (for port 0 every present one).
  int OpenSerialPortCount() const { return m_serial.OpenCount(); }
  // Bytes that COM<port> has not taken yet.
  std::size_t SerialBytesHeldBack(int port) const { return m_serial.Pending(port - 1); }

  // ---- IHexloadTransmitter (the link thread).
  void PutByte(std::uint8_t byte) override;
  void SendBuffer() override;
  void DiscardBuffer() override { m_transmitCount = 0; }
  void SetUsbReadTimeout(int ms) override { m_usbReadTimeoutMs.store(ms); }
  int UsbReadTimeout() const { return m_usbReadTimeoutMs.load(); }
  int TransmitCount() const { return m_transmitCount; }

  // ---- One step of the link thread, each usable on its own.
  // Reads what the ports have (up to kReceiveBufferSize); 0 when nothing came.
  int ReadPorts(std::uint8_t* buffer, int length);
  // One read, traced and fed to the client's receiver.
  void ReceiveChunk();
  // Tick bookkeeping and the trace's time stamps start at `now`.
  void BeginTicks(std::uint32_t now);
  // One loop step at `now` (scaled milliseconds of qor::platform::TickCount).
  void PollStep(std::uint32_t now);
  int TickPeriod() const { return m_tickPeriodMs.load(); }

  // False while the HID device has sent no input report for 5 s or is gone.
  bool IsHidAlive() { return m_hid.IsAlive(); }

 private:
  // What the link thread last opened its ports for.
  struct Opened {
    int kind;
    int variant;
    int port;
    int baud;
  };

  void Run(Opened opened);
  // Reopens the ports when the kind, rate or (serial) port changed; the
  // outcome of that opening, nothing when nothing changed.
  std::optional<const char*> FollowChanges(Opened& opened);
  const char* AskRunningThread();
  void AnswerRequest(std::uint64_t ticket, const char* answer);
  int ReadPipe(std::uint8_t* buffer, int length);
  // Sleeps `ms`, in pieces short enough to notice a stop request.
  void Pause(std::uint32_t ms);
  // Scaled milliseconds from `now` until the next tick is due (0: now).
  std::uint32_t MsUntilNextTick(std::uint32_t now) const;
  // Between two loop steps: on serial until input comes or the next tick is
  // due, on HID until the next tick; full-speed USB is paced by its reads.
  void IdleUntilNextStep();

  IHexloadLinkClient& m_client;
  CHexloadTrace m_trace;

  std::atomic<int> m_kind{HEXLOAD_LINK_FULLUSB};
  std::atomic<int> m_variant{1};
  std::atomic<int> m_port{0};
  std::atomic<int> m_baud{0};
  std::atomic<bool> m_open{false};
  std::atomic<int> m_usbReadTimeoutMs{kInitialUsbReadTimeoutMs};
  std::atomic<int> m_tickPeriodMs{kInitialTickPeriodMs};

  // Transports: used by the link thread only while it runs.
  CHexloadSerialPorts m_serial;
  CHidPort m_hid;
  std::unique_ptr<qor::platform::UsbPipe> m_readPipe;
  std::unique_ptr<qor::platform::UsbPipe> m_writePipe;

  std::array<std::uint8_t, kTransmitBufferSize> m_transmit{};
  int m_transmitCount = 0;
  std::array<std::uint8_t, kReceiveBufferSize> m_receive{};

  std::uint32_t m_startTime = 0;
  std::uint32_t m_tickTime = 0;  // accumulated tick time since m_startTime
  int m_lastChunk = 0;           // bytes the last read brought
  bool m_wokeByInput = false;    // the last wait between steps ended for input

  std::thread m_thread;
  std::atomic<bool> m_stop{false};
  // A start while the thread runs: the caller waits for the thread's answer.
  std::atomic<bool> m_requested{false};
  std::mutex m_requestLock;
  std::condition_variable m_answered;
  std::uint64_t m_requestTicket = 0;   // guarded by m_requestLock
  std::uint64_t m_answeredTicket = 0;  // guarded by m_requestLock
  const char* m_answer = nullptr;      // guarded by m_requestLock
};
