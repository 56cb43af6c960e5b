#include "library/flash/CHexloadLink.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "library/link/UsbDiscovery.h"
#include "platform/Clock.h"
#include "platform/Thread.h"

using qor::platform::TransferResult;

namespace {

constexpr int kAcceptedBaudRates[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
constexpr int kMaxPort = 15;
// The tick period that follows a rate change: about the line time of 110
// characters, plus 10 ms.
constexpr int kTickLineTimeFactor = 1210000;
constexpr int kTickPeriodExtraMs = 10;

}  // namespace

CHexloadLink::CHexloadLink(IHexloadLinkClient& client, CFlashReporter& reporter)
    : m_client(client), m_trace(reporter) {}

CHexloadLink::~CHexloadLink() {
  if (m_thread.joinable()) {
    m_stop.store(true);
    m_thread.join();
  }
  if (IsOpen()) ClosePorts();
}

void CHexloadLink::SetLinkFullUsb(int variant) {
  m_variant.store(variant);
  m_kind.store(HEXLOAD_LINK_FULLUSB);
}

// ---------------------------------------------------------------------------
// Starting and stopping

const char* CHexloadLink::CheckComParameters(int port, int baud) {
  if (std::find(std::begin(kAcceptedBaudRates), std::end(kAcceptedBaudRates), baud) ==
      std::end(kAcceptedBaudRates)) {
    return "Illegal BaudRate";
  }
  if (port < 0 || port > kMaxPort) return "HEXLOAD_InitCom: Illegal COM-Port";
  return nullptr;
}

void CHexloadLink::Configure(int port, int baud) {
  m_port.store(port);
  m_baud.store(baud);
}

const char* CHexloadLink::StartCom(int port, int baud) {
  if (const char* error = CheckComParameters(port, baud)) return error;
  Configure(port, baud);
  if (m_thread.joinable()) return AskRunningThread();
  m_trace.Restart();
  if (const char* error = OpenPorts()) return error;
  m_stop.store(false);
  // What the ports were opened for, taken now: a start that follows at once
  // must find the thread comparing against these values.
  const Opened opened{m_kind.load(), m_variant.load(), port, baud};
  try {
    m_thread = std::thread([this, opened] { Run(opened); });
  } catch (const std::system_error&) {
    ClosePorts();
    return "HEXLOAD_InitCom: CreateThread failed";
  }
  return nullptr;
}

const char* CHexloadLink::ExitCom() {
  m_client.Cancel();
  // Without a thread nobody would acknowledge the stop: do not wait for it.
  if (!m_thread.joinable()) return "No thread to terminate";
  m_stop.store(true);
  // The thread closes the ports and acknowledges by clearing the flag, then ends.
  m_thread.join();
  return nullptr;
}

const char* CHexloadLink::AskRunningThread() {
  std::unique_lock lock(m_requestLock);
  const std::uint64_t ticket = ++m_requestTicket;
  m_requested.store(true);
  m_answered.wait(lock, [&] { return m_answeredTicket >= ticket; });
  return m_answer;
}

void CHexloadLink::AnswerRequest(std::uint64_t ticket, const char* answer) {
  {
    std::lock_guard lock(m_requestLock);
    m_answer = answer;
    m_answeredTicket = ticket;
  }
  m_answered.notify_all();
}

void CHexloadLink::Run(Opened opened) {
  qor::platform::SetCurrentThreadPriority(qor::platform::ThreadPriority::Highest);
  BeginTicks(qor::platform::TickCount());
  while (!m_stop.load()) {
    // Taken before the changes are looked at: a start stores its port and
    // rate before it asks, so they are seen below.
    std::optional<std::uint64_t> ticket;
    if (m_requested.exchange(false)) {
      std::lock_guard lock(m_requestLock);
      ticket = m_requestTicket;
    }
    const std::optional<const char*> reopened = FollowChanges(opened);
    if (ticket) AnswerRequest(*ticket, reopened ? *reopened : (IsOpen() ? nullptr : OpenPorts()));
    PollStep(qor::platform::TickCount());
    IdleUntilNextStep();
  }
  ClosePorts();
  m_stop.store(false);
}

std::optional<const char*> CHexloadLink::FollowChanges(Opened& opened) {
  const Opened now{m_kind.load(), m_variant.load(), m_port.load(), m_baud.load()};
  bool reopen =
      now.kind != opened.kind || (now.kind == HEXLOAD_LINK_FULLUSB && now.variant != opened.variant);
  if (now.kind != HEXLOAD_LINK_FULLUSB &&
      (now.baud != opened.baud || (now.kind == HEXLOAD_LINK_COM && now.port != opened.port))) {
    if (now.baud > 0) m_tickPeriodMs.store(kTickLineTimeFactor / now.baud + kTickPeriodExtraMs);
    m_trace.Format("Baudrate changed detected: %d baud -->  %d", opened.baud, now.baud);
    reopen = true;
  }
  opened = now;
  if (!reopen) return std::nullopt;
  ClosePorts();
  return OpenPorts();
}

// ---------------------------------------------------------------------------
// Ports

const char* CHexloadLink::OpenPorts() {
  if (IsOpen()) return nullptr;
  const int kind = m_kind.load();
  if (kind == HEXLOAD_LINK_FULLUSB) {
    const char* error = nullptr;
    for (int attempt = 0; attempt < kFullUsbOpenAttempts && !m_stop.load(); ++attempt) {
      error = OpenPort(0);
      if (error == nullptr) {
        m_open.store(true);
        m_trace.Text(" FULL USB Device open\r\n");
        return nullptr;
      }
      Pause(kFullUsbOpenPauseMs);
    }
    if (error != nullptr) m_trace.Format("%s\r\n", error);
    return "FULL USB is not available !";
  }
  if (kind == HEXLOAD_LINK_COM) m_serial.CloseAll();
  const auto attempt = [&](int number) {
    const char* error = OpenPort(number - 1);
    if (error != nullptr) {
      m_trace.Format("%s\r\n", error);
      return;
    }
    m_open.store(true);
    m_trace.Format(kind == HEXLOAD_LINK_COM ? " COM Port %d open\r\n" : " USB Device %d open\r\n", number);
  };
  const int port = m_port.load();
  if (port != 0) {
    attempt(port);
  } else {
    // Every port that opens stays open: all present ports take part.
    for (int number = 1; number <= kPortCount; ++number) attempt(number);
  }
  return IsOpen() ? nullptr : "None of the selected com ports is available !";
}

const char* CHexloadLink::OpenPort(int index) {
  const int baud = m_baud.load();
  switch (m_kind.load()) {
    case HEXLOAD_LINK_COM:
      return m_serial.Open(index, baud);
    case HEXLOAD_LINK_HID:
      // Which device opens is the HID link's choice; the index is only remembered.
      if (!m_hid.Open(index, 1, baud)) return "Can not open USB-port";
      if (!m_hid.SetUsbFormat(baud, 8, 1, 1)) {
        m_hid.Close();
        return "Can not set USB format";
      }
      return nullptr;
    default: {
      const int variant = m_variant.load();
      auto readPipe = ::OpenUsbPipe("1", variant);
      if (!readPipe) return "cannot open pipe 2";
      auto writePipe = ::OpenUsbPipe("0", variant);
      if (!writePipe) return "cannot open pipe 3";
      m_readPipe = std::move(readPipe);
      m_writePipe = std::move(writePipe);
      return nullptr;
    }
  }
}

void CHexloadLink::ClosePorts() {
  m_serial.CloseAll();
  m_readPipe.reset();
  m_writePipe.reset();
  if (m_hid.IsOpen()) m_hid.Close();
  m_open.store(false);
  m_trace.Text("\r\n\r\n All communication ports are closed \r\n\r\n");
}

std::uint32_t CHexloadLink::MsUntilNextTick(std::uint32_t now) const {
  const std::uint32_t elapsed = now - m_startTime;
  // A tick is due once the elapsed time is more than one period ahead.
  const std::uint32_t due = m_tickTime + static_cast<std::uint32_t>(m_tickPeriodMs.load()) + 1;
  return static_cast<std::int32_t>(due - elapsed) > 0 ? due - elapsed : 0;
}

void CHexloadLink::IdleUntilNextStep() {
  const int kind = m_kind.load();
  if (kind == HEXLOAD_LINK_FULLUSB) return;  // the blocking read paces this link
  const std::uint32_t untilTick = std::min(MsUntilNextTick(qor::platform::TickCount()), kStopCheckMs);
  if (kind == HEXLOAD_LINK_HID) {
    // HID is read only at ticks: nothing to do before the next one.
    qor::platform::SleepMs(std::max(untilTick, kPollPauseMs));
    return;
  }
  // Serial: sleep until the next tick unless bytes arrive first, and take
  // them at once. A port that woke the loop and then had nothing to read
  // (one that hung up is always "readable") gets the usual short pause
  // instead, so that it cannot spin.
  if (m_wokeByInput && m_lastChunk == 0) qor::platform::SleepMs(kPollPauseMs);
  m_wokeByInput = m_serial.WaitForInput(untilTick);
}

void CHexloadLink::Pause(std::uint32_t ms) {
  while (ms > 0 && !m_stop.load()) {
    const std::uint32_t piece = std::min(ms, kStopCheckMs);
    qor::platform::SleepMs(piece);
    ms -= piece;
  }
}

// ---------------------------------------------------------------------------
// Sending and receiving

void CHexloadLink::PutByte(std::uint8_t byte) {
  if (m_transmitCount < kTransmitBufferSize) m_transmit[static_cast<std::size_t>(m_transmitCount++)] = byte;
}

void CHexloadLink::SendBuffer() {
  if (m_transmitCount == 0) return;
  const auto count = static_cast<std::size_t>(m_transmitCount);
  switch (m_kind.load()) {
    case HEXLOAD_LINK_COM:
      m_serial.Write(m_transmit.data(), count);
      break;
    case HEXLOAD_LINK_HID:
      m_hid.Write(m_transmit.data(), m_transmitCount, nullptr);
      break;
    default:
      // One transfer takes at most kMaxPipeTransfer bytes; a write that does
      // not complete in time is given up (the protocol repeats the frame).
      for (std::size_t done = 0; m_writePipe && done < count;) {
        const std::size_t piece = std::min(count - done, qor::platform::kMaxPipeTransfer);
        const TransferResult result =
            m_writePipe->Write(m_transmit.data() + done, piece, kFullUsbWriteWaitMs);
        if (result.status != TransferResult::Status::Done || result.count != piece) break;
        done += piece;
      }
      break;
  }
  if (m_trace.On()) {
    char head[32];
    std::snprintf(head, sizeof head, "  %d >>>>", m_transmitCount);
    m_trace.Bytes(head, m_transmit.data(), m_transmitCount, "");
  }
  m_transmitCount = 0;
}

int CHexloadLink::ReadPorts(std::uint8_t* buffer, int length) {
  length = std::min(length, kReceiveBufferSize);
  if (buffer == nullptr || length <= 0) return 0;
  switch (m_kind.load()) {
    case HEXLOAD_LINK_COM:
      return m_serial.Read(buffer, length);
    case HEXLOAD_LINK_HID: {
      int previous = 0;
      if (!m_hid.SetTimeout(kHidReadTimeoutMs, &previous)) return 0;
      int got = 0;
      m_hid.Read(buffer, length, &got);
      m_hid.SetTimeout(previous, nullptr);
      return std::max(got, 0);
    }
    default:
      return ReadPipe(buffer, length);
  }
}

int CHexloadLink::ReadPipe(std::uint8_t* buffer, int length) {
  // The read paces the loop on this link: a step takes one read time-out
  // unless data comes, also when there is no pipe or it fails at once (a
  // device that went away), so the protocol's ticks keep their length.
  const auto timeout = static_cast<std::uint32_t>(std::max(m_usbReadTimeoutMs.load(), 0));
  const std::uint32_t start = qor::platform::TickCount();
  for (;;) {
    const std::uint32_t spent = qor::platform::TickCount() - start;
    const std::uint32_t piece = std::min(timeout - std::min(spent, timeout), kStopCheckMs);
    if (!m_readPipe) {
      qor::platform::SleepMs(piece);
    } else {
      const TransferResult result = m_readPipe->Read(buffer, static_cast<std::size_t>(length), piece);
      if (result.count > 0) return static_cast<int>(result.count);
      if (result.status == TransferResult::Status::Done) return 0;  // an empty transfer
      if (result.status == TransferResult::Status::Failed) qor::platform::SleepMs(piece);
    }
    if (m_stop.load() || qor::platform::TickCount() - start >= timeout) return 0;
  }
}

void CHexloadLink::ReceiveChunk() {
  const int count = ReadPorts(m_receive.data(), kReceiveBufferSize);
  m_lastChunk = std::max(count, 0);
  if (count <= 0) return;
  if (m_trace.On()) {
    char head[32];
    std::snprintf(head, sizeof head, "  <<<< %d", count);
    m_trace.Bytes(head, m_receive.data(), count, "\r\n");
  }
  // On the USB links a frame must come whole within one chunk.
  if (m_kind.load() != HEXLOAD_LINK_COM) m_client.SetRxChunkLength(count);
  for (int i = 0; i < count; ++i) {
    if (!m_client.OnByte(m_receive[static_cast<std::size_t>(i)])) break;  // the rest of the chunk is dropped
  }
}

// ---------------------------------------------------------------------------
// The loop step

void CHexloadLink::BeginTicks(std::uint32_t now) {
  m_startTime = now;
  m_tickTime = 0;
  m_trace.Begin(now);
}

void CHexloadLink::PollStep(std::uint32_t now) {
  m_trace.Stamp(now);
  const int kind = m_kind.load();
  if (kind == HEXLOAD_LINK_FULLUSB) {
    m_client.Tick();
    ReceiveChunk();
    return;
  }
  const std::uint32_t elapsed = now - m_startTime;
  const auto period = static_cast<std::uint32_t>(m_tickPeriodMs.load());
  if (elapsed - m_tickTime > period) {
    m_tickTime += period;
    if (elapsed - m_tickTime > kTickLagLimitMs) m_tickTime = elapsed;  // missed ticks are not made up
    if (kind == HEXLOAD_LINK_HID && !m_hid.IsAlive()) {
      // The remote is gone: every tick cancels, instead of waiting for the
      // protocol's time-out.
      m_client.Cancel();
    } else {
      m_client.Tick();
      if (kind == HEXLOAD_LINK_HID) {
        SendBuffer();
        ReceiveChunk();  // on HID the port is read only at ticks
      }
    }
  }
  if (kind == HEXLOAD_LINK_COM) {
    ReceiveChunk();
    SendBuffer();
    m_serial.Flush();
  }
}
