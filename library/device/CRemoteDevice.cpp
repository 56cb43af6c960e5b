/*
 * Base plumbing of the command protocol: the link made for the model's row, command framing, reply
 * collection, field splitting, acknowledgements, wake-up and flash-job progress. The usual order
 * is SendCommand, then ReadReply, then ParseReply, then GetReplyField or ReplyFieldNumber. The
 * parsed fields stay until the next non-empty reply is parsed.
 */
#include "library/device/CRemoteDevice.h"

#include <algorithm>
#include <cstring>

#include "library/device/ReplyNumber.h"
#include "library/flash/Hexload.h"
#include "library/link/CHidPort.h"
#include "library/link/CSerialPort.h"
#include "library/link/CUsbPipePort.h"
#include "library/state/LastError.h"
#include "platform/Clock.h"

namespace {

// Selector of the USB driver's first interface class, where the remotes'
// application firmware shows (the boot loader's link takes the second).
constexpr int kApplicationPipeClass = 2;

// A link value outside the three cases gives a null port.
std::unique_ptr<CCommPort> NewLink(DeviceLink link) {
  switch (link) {
    case DeviceLink::kSerial:
      return std::make_unique<CSerialPort>();
    case DeviceLink::kUsbHid:
      return std::make_unique<CHidPort>();
    case DeviceLink::kUsbPipe:
      return std::make_unique<CUsbPipePort>(kApplicationPipeClass);
  }
  return nullptr;
}

}  // namespace

// m_model is kept as a reference, so the model passed in must outlive the device.
CRemoteDevice::CRemoteDevice(const DeviceModel& model)
    : m_port(NewLink(model.link)), m_model(model), m_cfBase(model.cfBase) {}

CRemoteDevice::~CRemoteDevice() {
  m_replyFields.clear();
}

bool CRemoteDevice::SendCommand(const std::string& command) {
  if (!m_port->IsOpen()) {
    SetLastErrorCode(QorError::kPortNotOpen);
    return false;
  }
  const std::string framed = command + "\r\n";
  m_port->SetTimeout(CCommPort::kCommandTimeoutMs, nullptr);
  // What is left unread of an earlier answer does not belong to this one.
  m_port->DropHeldInput();
  m_port->Write(framed.data(), static_cast<int>(framed.size()), nullptr);
  return true;
}

std::string CRemoteDevice::ReadReply() {
  std::string reply;
  char buffer[255];
  std::memset(buffer, 0, sizeof buffer);
  // Each read takes at most 254 bytes into the 255-byte buffer, so a zero stays at the end and the
  // append stops there. The loop runs while reads return true.
  while (m_port->Read(buffer, 254, nullptr)) {
    reply += buffer;
    std::memset(buffer, 0, sizeof buffer);
    // A reply past kMaxReplyLength is returned empty. ObtainReply treats that as no answer and
    // sends the command again.
    if (reply.size() > kMaxReplyLength) return {};
  }
  reply += buffer;  // the bytes of the last, short read
  if (reply.size() > kMaxReplyLength) return {};
  return reply;
}

bool CRemoteDevice::ReadAck() {
  char buffer[10] = {};
  m_port->Read(buffer, 3, nullptr);
  // Only the first three bytes are compared. The buffer starts zeroed, so a read shorter than
  // three bytes cannot match.
  return std::strncmp(buffer, "ACK", 3) == 0 || std::strncmp(buffer, "@CK", 3) == 0;
}

bool CRemoteDevice::ParseReply(const std::string& reply) {
  if (reply.empty()) return false;
  // An empty reply returns before the fields are cleared, so the fields of the previous reply
  // remain.
  m_replyFields.clear();
  auto add = [this](const std::string& piece) {
    const std::size_t space = piece.find(' ');
    // A field keeps the space itself: the line "GVCF 123" gives " 123". A line without a space is
    // kept whole.
    m_replyFields.push_back(space == std::string::npos ? piece : piece.substr(space));
  };
  std::size_t start = 0;
  for (std::size_t cr = reply.find('\r'); cr != std::string::npos; cr = reply.find('\r', start)) {
    // Lines end LF CR: the piece before the CR loses its last character.
    const std::size_t length = cr - start;
    // For example, in "A 1\n\rB 2\n\r" the first CR is at index 4, so the length is 4 and "A 1" is
    // kept, giving the field " 1".
    add(reply.substr(start, length == 0 ? 0 : length - 1));
    start = cr + 1;
  }
  // The text after the last CR becomes the last field, and it is empty when the reply ends in CR.
  add(reply.substr(start));
  return true;
}

int CRemoteDevice::ReplyFieldNumber(int index) {
  return ReplyNumber(GetReplyField(index));
}

void CRemoteDevice::Pause(std::uint32_t ms) {
  qor::platform::SleepMs(ms);
}

std::string CRemoteDevice::GetReplyField(int index) {
  // An index outside the fields gives an empty string rather than failing.
  if (index < 0 || static_cast<std::size_t>(index) >= m_replyFields.size()) return {};
  return m_replyFields[static_cast<std::size_t>(index)];
}

bool CRemoteDevice::WakeUp() {
  m_port->Purge(10);
  bool awake = false;
  // There are at most two attempts. The command becomes "DUMMY\n" followed by CR LF, and only a
  // first answer byte of 'N' counts as awake.
  for (int attempt = 0; attempt < 2 && !awake; ++attempt) {
    SendCommand("DUMMY\n");
    awake = m_port->ReadByte() == 'N';
    m_port->Purge(100);
  }
  return awake;
}

int CRemoteDevice::GetProgress() {
  // With no flash job the progress is 0 and the job name is empty; otherwise the progress is
  // clamped to the range 0 to 100.
  if (HEXLOAD_GetJobCount() == 0) return 0;
  return std::clamp(HEXLOAD_GetProgress(), 0, 100);
}

std::string CRemoteDevice::GetJobName() {
  if (HEXLOAD_GetJobCount() == 0) return {};
  return HEXLOAD_GetJobName();
}

std::string CRemoteDevice::ObtainReply(const std::string& command, int sends) {
  std::string reply;
  for (int i = 0; i < sends && reply.empty(); ++i) {
    // A send that fails on a closed link still uses up an attempt and records error 12 again.
    if (SendCommand(command)) reply = ReadReply();
  }
  return reply;
}
