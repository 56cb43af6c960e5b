/*
 * Implements the helpers that job procedures share: ending a job through the queue, reporting
 * errors and progress, and little-endian field packing. The segment identifier is trimmed and then
 * kept under a lock of its own.
 */
#include "library/flash/CHexloadJobContext.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

CHexloadJobContext::CHexloadJobContext(IHexloadCommands& commands, CHexloadJobs& queue,
                                       CHexloadIdentity& identity, CHexFile& image)
    : commands(commands), queue(queue), identity(identity), image(image) {
  // Sized once and reused by every compressed block: 65520 plain bytes, and an 8-byte header plus
  // 102380 data bytes, 102388 in all.
  compression.plain.resize(kPlainBufferSize);
  compression.stream.resize(kStreamHeaderSize + kStreamDataSize);
}

bool CHexloadJobContext::IsHid() const {
  return commands.TargetKind() == HEXLOAD_TARGET_HID;
}

bool CHexloadJobContext::IsFullSpeed() const {
  const int kind = commands.TargetKind();
  // Any kind other than serial or HID counts as full speed, matching SetTargetKind's fallback to
  // full-speed USB.
  return kind != HEXLOAD_TARGET_SERIAL && kind != HEXLOAD_TARGET_HID;
}

void CHexloadJobContext::Send(int command, const std::vector<std::uint8_t>& data) {
  commands.SendCommand(command, data.empty() ? nullptr : data.data(), static_cast<int>(data.size()));
}

void CHexloadJobContext::Done() {
  replyWaitTicks = 0;
  queue.Done();
}

void CHexloadJobContext::Abort(const std::string& error) {
  queue.SetError(error);
  // The error is stored before the queue empties, so a caller that waits for the empty queue then
  // finds the text.
  replyWaitTicks = 0;
  queue.Abort();
}

// A reply that lacks fields its action needs ends the job: its values are
// not there to act on.
bool CHexloadJobContext::Short(int command, int length, int needed) {
  if (length >= needed) return false;
  Abort(Format("Reply to command %d too short: %d bytes", command, length));
  return true;
}

void CHexloadJobContext::SetProgress(std::uint64_t part, std::uint64_t whole) {
  if (whole == 0) {
    queue.SetProgress(0);
    return;
  }
  // Example: part 3 of whole 8 gives 300 / 8 = 37; a part beyond the whole is held at 100.
  queue.SetProgress(static_cast<int>(std::min<std::uint64_t>(100, part * 100 / whole)));
}

std::string CHexloadJobContext::Format(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

std::uint32_t CHexloadJobContext::U32At(const std::uint8_t* data) {
  // The top byte is widened to 32 bits before its shift so it cannot reach an int's sign bit;
  // bytes 78 56 34 12 give 0x12345678.
  return data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<std::uint32_t>(data[3]) << 24);
}

std::uint16_t CHexloadJobContext::U16At(const std::uint8_t* data) {
  return static_cast<std::uint16_t>(data[0] | (data[1] << 8));
}

void CHexloadJobContext::PutU32(std::uint8_t* to, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) to[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::string CHexloadJobContext::SignatureText(const std::uint8_t* bytes) {
  std::string text;
  for (int i = 0; i < 4 && bytes[i] != 0; ++i) text += static_cast<char>(bytes[i]);
  return text;
}

void CHexloadJobContext::SetSegmentId(const char* id) {
  std::string text = id == nullptr ? std::string() : std::string(id);
  // Trimmed before the lock is taken: "ABCDEFGHIJ" is stored as "ABCDEFG".
  if (text.size() > kSegmentIdSize) text.resize(kSegmentIdSize);
  std::lock_guard lock(m_idLock);
  m_segmentId = std::move(text);
}

std::string CHexloadJobContext::SegmentId() const {
  std::lock_guard lock(m_idLock);
  return m_segmentId;
}
