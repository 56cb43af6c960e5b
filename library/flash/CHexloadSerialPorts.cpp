/*
 * Opens serial ports, gives each the boot loader's fixed line format, and sends every outgoing
 * frame to all open ports through a held-back queue per port. Write appends the frame to each
 * queue and writes what the port takes at once. Flush retries the rest, and WaitForInput returns
 * at once while any queue is non-empty, so the caller comes back to Flush soon. Read takes bytes
 * from the first slot in order that has any. Reopening a slot discards what it held back.
 */
#include "library/flash/CHexloadSerialPorts.h"

#include <string>

using qor::platform::LineSettings;
using qor::platform::OpenResult;
using qor::platform::Parity;
using qor::platform::SerialTimeouts;

const char* CHexloadSerialPorts::Open(int index, int baud) {
  // Index 0 is COM1 and index 14 is COM15; a bad index or a non-positive rate gives the same text
  // as a failed open.
  if (index < 0 || index >= kPortCount || baud <= 0) return "Can not open com-port";
  Slot& slot = m_slots[static_cast<std::size_t>(index)];
  // Closing and clearing first keeps frames queued for an earlier connection from reaching the new
  // one.
  slot.device.Close();
  slot.pending.clear();
  if (slot.device.Open("COM" + std::to_string(index + 1)) != OpenResult::Ok) return "Can not open com-port";
  // The driver's queue sizes have no counterpart here: the terminal layer
  // keeps its own buffers, so there is no "SetupComm failed !".
  LineSettings line;
  if (!slot.device.GetLineSettings(&line)) {
    slot.device.Close();
    return "Com-port problem";
  }
  // Only the rate comes from the caller; the settings read by GetLineSettings keep whatever fields
  // are not set here.
  line.baud = static_cast<std::uint32_t>(baud);
  line.dataBits = 8;
  line.parity = Parity::Odd;
  line.stopBits = 1;
  line.hardwareFlowControl = false;
  line.softwareFlowControl = false;
  if (!slot.device.SetLineSettings(line)) {
    slot.device.Close();
    return "Com-port problem";
  }
  SerialTimeouts timeouts;
  timeouts.readInterval = qor::platform::kMaxDword;  // a read returns at once with what is buffered
  // Bounds how long one write may wait for room; whatever the port does not take stays in the
  // pending queue.
  timeouts.writeTotalConstant = kWriteWaitMs;
  slot.device.SetTimeouts(timeouts);
  return nullptr;
}

void CHexloadSerialPorts::CloseAll() {
  for (Slot& slot : m_slots) {
    slot.device.Close();
    slot.pending.clear();
  }
}

bool CHexloadSerialPorts::IsOpen(int index) const {
  return index >= 0 && index < kPortCount && m_slots[static_cast<std::size_t>(index)].device.IsOpen();
}

int CHexloadSerialPorts::OpenCount() const {
  int count = 0;
  for (const Slot& slot : m_slots) count += slot.device.IsOpen() ? 1 : 0;
  return count;
}

std::size_t CHexloadSerialPorts::Pending(int index) const {
  return index >= 0 && index < kPortCount ? m_slots[static_cast<std::size_t>(index)].pending.size() : 0;
}

void CHexloadSerialPorts::Write(const std::uint8_t* data, std::size_t length) {
  for (Slot& slot : m_slots) {
    if (!slot.device.IsOpen()) continue;
    // A frame is queued whole or not at all: with 65900 bytes pending, a 100-byte frame exceeds
    // 65920 and is skipped for that port only.
    if (slot.pending.size() + length > kMaxPending) continue;  // the line is stuck: this frame is lost
    slot.pending.insert(slot.pending.end(), data, data + length);
    FlushSlot(slot);
  }
}

void CHexloadSerialPorts::Flush() {
  for (Slot& slot : m_slots) {
    if (slot.device.IsOpen() && !slot.pending.empty()) FlushSlot(slot);
  }
}

void CHexloadSerialPorts::FlushSlot(Slot& slot) {
  std::size_t written = 0;
  const bool ok = slot.device.Write(slot.pending.data(), slot.pending.size(), &written);
  if (!ok) {
    slot.pending.clear();  // the port failed: what it held back is forgotten, as a failed write
    return;
  }
  // Only the written prefix is removed, so the rest keeps its order; when nothing was written,
  // everything stays.
  slot.pending.erase(slot.pending.begin(), slot.pending.begin() + static_cast<std::ptrdiff_t>(written));
}

int CHexloadSerialPorts::Read(std::uint8_t* buffer, int length) {
  if (length <= 0) return 0;
  for (Slot& slot : m_slots) {
    if (!slot.device.IsOpen()) continue;
    std::size_t got = 0;
    // Every port reads into the start of the same buffer; the first port that yields bytes ends
    // the call, and later ports keep their input for the next call.
    slot.device.Read(buffer, static_cast<std::size_t>(length), &got);
    if (got > 0) return static_cast<int>(got);
  }
  return 0;
}

bool CHexloadSerialPorts::WaitForInput(std::uint32_t ms) const {
  // One entry per slot is enough, since at most every slot is open.
  const qor::platform::SerialDevice* devices[kPortCount];
  std::size_t count = 0;
  for (const Slot& slot : m_slots) {
    if (!slot.device.IsOpen()) continue;
    // Held-back output makes this return true without waiting, so the next step of the caller can
    // flush it.
    if (!slot.pending.empty()) return true;
    devices[count++] = &slot.device;
  }
  return qor::platform::SerialDevice::WaitForInput(devices, count, ms) ==
         qor::platform::SerialDevice::Wait::kInput;
}
