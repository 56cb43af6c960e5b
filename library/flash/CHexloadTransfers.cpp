#include "library/flash/CHexloadTransfers.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "library/flash/HexloadIdentify.h"
#include "library/flash/HexloadRle.h"
#include "library/flash/HexloadZlib.h"
#include "library/image/CHexFile.h"
#include "platform/Clock.h"

namespace {

constexpr const char* kTimedOut = "Communication timed out !";
constexpr std::uint64_t kAddressSpace = std::uint64_t{1} << 32;

// Re-arm of long target operations on full-speed USB: ticks, read time-out.
constexpr int kClearRearmTicks = 2;
constexpr int kClearAllReadTimeoutMs = 120000;
constexpr int kClearChunkReadTimeoutMs = 20000;
constexpr int kChecksumRearmTicks = 3;

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

std::uint32_t U32At(const std::uint8_t* data) {
  return data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<std::uint32_t>(data[3]) << 24);
}

std::uint16_t U16At(const std::uint8_t* data) {
  return static_cast<std::uint16_t>(data[0] | (data[1] << 8));
}

void PutU32(std::uint8_t* to, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) to[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Request data of a command, little-endian.
class Frame {
 public:
  Frame& U32(std::uint64_t value) {
    for (int i = 0; i < 4; ++i) m_bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    return *this;
  }
  Frame& U16(std::uint32_t value) {
    m_bytes.push_back(static_cast<std::uint8_t>(value));
    m_bytes.push_back(static_cast<std::uint8_t>(value >> 8));
    return *this;
  }
  Frame& Bytes(const std::uint8_t* data, std::size_t length) {
    m_bytes.insert(m_bytes.end(), data, data + length);
    return *this;
  }
  const std::vector<std::uint8_t>& Data() const { return m_bytes; }

 private:
  std::vector<std::uint8_t> m_bytes;
};

// A signature as the boot loader sent it: its four bytes in wire order, up
// to the first zero byte.
std::string SignatureText(const std::uint8_t* bytes) {
  std::string text;
  for (int i = 0; i < 4 && bytes[i] != 0; ++i) text += static_cast<char>(bytes[i]);
  return text;
}

}  // namespace

CHexloadTransfers::CHexloadTransfers(IHexloadCommands& commands, CHexloadJobs& jobs,
                                     CHexloadIdentity& identity, CHexFile& image)
    : m_commands(commands),
      m_jobs(jobs),
      m_identity(identity),
      m_image(image),
      m_plain(kPlainBufferSize),
      m_stream(kStreamHeaderSize + kStreamDataSize) {}

// ---------------------------------------------------------------- arguments

void CHexloadTransfers::SetSegmentId(const char* id) {
  std::string text = id == nullptr ? std::string() : std::string(id);
  if (text.size() > kSegmentIdSize) text.resize(kSegmentIdSize);
  std::lock_guard lock(m_idLock);
  m_segmentId = std::move(text);
}

std::string CHexloadTransfers::SegmentId() const {
  std::lock_guard lock(m_idLock);
  return m_segmentId;
}

// ---------------------------------------------------------------- common

bool CHexloadTransfers::IsHid() const {
  return m_commands.TargetKind() == HEXLOAD_TARGET_HID;
}

bool CHexloadTransfers::IsFullSpeed() const {
  const int kind = m_commands.TargetKind();
  return kind != HEXLOAD_TARGET_SERIAL && kind != HEXLOAD_TARGET_HID;
}

// Whether the job at the head of the queue is the one that sends `command`.
// An answer to a command whose job has ended (cancelled, timed out) must not
// drive the job that runs now.
bool CHexloadTransfers::RunningJobSends(int command) const {
  const int job = m_jobs.Current();
  switch (command) {
    case kClear:
      return job == HEXLOAD_JOB_CLEAR;
    case kProgram:
    case kProgramParameters:
    case kEndOfBlock:
      return job == HEXLOAD_JOB_PROGRAM;
    case kValidate:
      return job == HEXLOAD_JOB_VALIDATE;
    case kBlankCheck:
      return job == HEXLOAD_JOB_CLEAR || job == HEXLOAD_JOB_CLEAR_FILE_AREA || job == HEXLOAD_JOB_CLEAR_AREA;
    case kChecksum:
      return job == HEXLOAD_JOB_CHECKSUM;
    case kRead:
    case kReadParameters:
    case kReadBlock:
    case kFetchBlockPart:
      return job == HEXLOAD_JOB_READ;
    case kClearChunk:
      return job == HEXLOAD_JOB_CLEAR_FILE_AREA || job == HEXLOAD_JOB_CLEAR_AREA;
    case kFindSegment:
      return job == HEXLOAD_JOB_FIND_SEGMENT;
    case kFindSegmentAfter:
      return job == HEXLOAD_JOB_FIND_SEGMENT_AFTER;
    case kSetSegmentValid:
      return job == HEXLOAD_JOB_SET_SEGMENT_VALID;
    case kFindSegmentAfterAddress:
      return job == HEXLOAD_JOB_FIND_SEGMENT_AFTER_ADDRESS;
    case kReboot:
      return job == HEXLOAD_JOB_REBOOT;
    case kNextSector:
      return job == HEXLOAD_JOB_NEXT_SECTOR;
    default:
      return false;
  }
}

void CHexloadTransfers::Send(int command, const std::vector<std::uint8_t>& data) {
  m_commands.SendCommand(command, data.empty() ? nullptr : data.data(), static_cast<int>(data.size()));
}

void CHexloadTransfers::JobDone() {
  m_replyWaitTicks = 0;
  m_jobs.Done();
}

void CHexloadTransfers::JobAbort(const std::string& error) {
  m_jobs.SetError(error);
  m_replyWaitTicks = 0;
  m_jobs.Abort();
}

// A reply that lacks fields its action needs ends the job: its values are
// not there to act on.
bool CHexloadTransfers::Short(int command, int length, int needed) {
  if (length >= needed) return false;
  JobAbort(Format("Reply to command %d too short: %d bytes", command, length));
  return true;
}

// Progress as part * 100 / whole, truncated; 0 for nothing to do.
void CHexloadTransfers::SetProgress(std::uint64_t part, std::uint64_t whole) {
  if (whole == 0) {
    m_jobs.SetProgress(0);
    return;
  }
  m_jobs.SetProgress(static_cast<int>(std::min<std::uint64_t>(100, part * 100 / whole)));
}

// ---------------------------------------------------------------- link thread entries

void CHexloadTransfers::StartNext() {
  m_replyWaitTicks = 0;
  const int job = m_jobs.Current();
  switch (job) {
    case -1:  // no job: the identify command, which carries no data
      Send(kIdentify);
      break;
    case HEXLOAD_JOB_CLEAR:
      Send(kClear);
      break;
    case HEXLOAD_JOB_PROGRAM:
      IsHid() ? StartCompressedProgram() : StartPlainProgram();
      break;
    case HEXLOAD_JOB_VALIDATE:
      Send(kValidate);
      break;
    case HEXLOAD_JOB_CHECKSUM:
      StartChecksum();
      break;
    case HEXLOAD_JOB_READ:
      IsHid() ? StartCompressedRead() : StartPlainRead();
      break;
    case HEXLOAD_JOB_CLEAR_FILE_AREA:
      // From the first address up to, not including, the last mapped byte:
      // the range the checksum covers too, and what boot loaders are asked
      // for (they clear whole sectors around it).
      StartClear(m_image.GetFirstAddress(),
                 std::uint64_t{m_image.GetLastAddress()} - m_image.GetFirstAddress());
      break;
    case HEXLOAD_JOB_CLEAR_AREA: {
      const HexloadRegion area = m_identity.Region(2);
      StartClear(area.start, area.length);
      break;
    }
    case HEXLOAD_JOB_FIND_SEGMENT:
      SendSegmentCommand(kFindSegment);
      break;
    case HEXLOAD_JOB_FIND_SEGMENT_AFTER:
      SendSegmentCommand(kFindSegmentAfter);
      break;
    case HEXLOAD_JOB_SET_SEGMENT_VALID:
      SendSegmentCommand(kSetSegmentValid);
      break;
    case HEXLOAD_JOB_FIND_SEGMENT_AFTER_ADDRESS:
      Send(kFindSegmentAfterAddress, Frame().U32(FoundAddress()).Data());
      break;
    case HEXLOAD_JOB_REBOOT:
      Send(kReboot);
      break;
    case HEXLOAD_JOB_NEXT_SECTOR:
      Send(kNextSector, Frame().U32(m_sectorQueryAddress.load()).Data());
      break;
    default:
      // A job without a procedure would be started again at every tick.
      JobAbort(Format("Unknown job %d", job));
      break;
  }
}

int CHexloadTransfers::ClearReplyWaitTicks() {
  const double scaled = kClearReplyWaitTicks * qor::platform::TimeScale();
  return static_cast<int>(std::clamp(scaled, 1.0, static_cast<double>(kClearReplyWaitTicks) * 1000));
}

void CHexloadTransfers::OnAck(int command) {
  if (command == kIdentify || !RunningJobSends(command)) {
    m_jobs.SetBusy(false);
    return;
  }
  switch (command) {
    case kClear:
      m_jobs.SetProgress(50);
      if (IsFullSpeed()) {
        m_commands.Rearm(kClear, kClearRearmTicks, kClearAllReadTimeoutMs);
      } else {
        m_replyWaitTicks = ClearReplyWaitTicks();
      }
      break;
    case kClearChunk:
      if (IsFullSpeed()) {
        SetProgress(m_total - m_remaining, m_total);
        m_commands.Rearm(kClearChunk, kClearRearmTicks, kClearChunkReadTimeoutMs);
      } else {
        m_jobs.SetProgress(50);
        m_replyWaitTicks = ClearReplyWaitTicks();
      }
      break;
    case kProgram:
      IsHid() ? SendNextStreamChunk() : NextProgramFrame();
      break;
    case kEndOfBlock:
      CompressNextBlock();
      break;
    case kValidate:
      JobDone();
      break;
    case kChecksum:
      m_jobs.SetAckWaitTicks(kAckWaitTicks);
      if (IsFullSpeed()) m_commands.Rearm(kChecksum, kChecksumRearmTicks, 0);
      m_acknowledged = true;
      break;
    case kRead:
      JobAbort("Target does not support reading !");
      break;
    case kProgramParameters:
      JobAbort("Initialization of programming failed");
      break;
    case kReadParameters:
      JobAbort("Initialization of reading failed");
      break;
    case kReadBlock:
      JobAbort("Initialization of reading failed !");
      break;
    case kFetchBlockPart:
      JobAbort("Reading failed !");
      break;
    case kFindSegment:
      JobAbort("Invalid return on Find SegHeader with ID!");
      break;
    case kFindSegmentAfter:
      JobAbort("Invalid return on Find SegHeader After SegHeader with ID !");
      break;
    case kSetSegmentValid:
      JobDone();
      break;
    case kFindSegmentAfterAddress:
      JobAbort("Invalid return on Find SegHeader !");
      break;
    case kReboot:
      JobDone();
      break;
    case kNextSector:
      JobAbort("Invalid return on Get Next Sector Start Address!");
      break;
    default:
      m_jobs.SetBusy(false);
      break;
  }
}

void CHexloadTransfers::OnReply(int command, const std::uint8_t* data, int length) {
  m_jobs.SetBusy(false);
  m_replyWaitTicks = 0;
  if (data == nullptr || length < 0) length = 0;
  if (command == kIdentify) {
    ApplyIdentify(data, length);
    return;
  }
  if (command == kRead && m_jobs.Current() != HEXLOAD_JOB_READ) {
    m_jobs.SetError("Protocoll error: Unexpected read frame received");
    return;
  }
  // Answers to commands of no running job (and the codes this system never
  // sends: 6, 7, 15, 16) change nothing but the busy flag.
  if (!RunningJobSends(command)) return;
  switch (command) {
    case kClear:
    case kClearChunk:
      OnClearResult(command, data, length);
      break;
    case kBlankCheck:
      OnBlankCheck(data, length);
      break;
    case kProgram:
      if (IsHid()) {
        JobAbort("Transmission of compressed data failed");
      } else {
        OnProgramStatus(data, length, command);
      }
      break;
    case kEndOfBlock:
      OnProgramStatus(data, length, command);
      break;
    case kProgramParameters:
      OnProgramParameters(data, length);
      break;
    case kChecksum:
      OnChecksumReply(data, length);
      break;
    case kRead:
      OnReadReply(data, length);
      break;
    case kReadParameters:
      OnReadParameters(data, length);
      break;
    case kReadBlock:
      OnReadBlockRatio(data, length);
      break;
    case kFetchBlockPart:
      OnBlockPart(data, length);
      break;
    case kFindSegment:
    case kFindSegmentAfter:
    case kFindSegmentAfterAddress:
      OnSegmentSearch(command, data, length);
      break;
    case kSetSegmentValid:
      OnSetValidReply(data, length);
      break;
    case kReboot:
      JobAbort("Bad Reply to reboot command!");
      break;
    case kNextSector:
      OnNextSector(data, length);
      break;
    default:
      break;  // validate: sent again at the next tick
  }
}

void CHexloadTransfers::OnTimeout(int command) {
  m_jobs.SetBusy(false);
  m_replyWaitTicks = 0;
  if (command == kIdentify) {
    m_identity.SetBootStatus(2);
  } else if (m_jobs.Count() > 0) {
    JobAbort(kTimedOut);
  }
}

void CHexloadTransfers::TickWaits() {
  if (m_replyWaitTicks == 0) return;
  if (!m_jobs.Busy()) {  // answered, or the job ended
    m_replyWaitTicks = 0;
    return;
  }
  if (--m_replyWaitTicks == 0) JobAbort(kTimedOut);
}

void CHexloadTransfers::AckWaitExpired() {
  if (m_jobs.Current() != HEXLOAD_JOB_CHECKSUM) return;
  if (m_identity.BootVersion() < kChecksumRepeatVersion) {
    StartChecksum();
    return;
  }
  m_acknowledged = false;
  if (m_blockIndex == 0) {
    Send(kChecksum);  // no block asked for yet: the start again
  } else {
    SendChecksumRequest();
  }
}

// ---------------------------------------------------------------- identify

void CHexloadTransfers::ApplyIdentify(const std::uint8_t* data, int length) {
  const HexloadIdentifyReply reply = HexloadParseIdentify(data, length);
  if (reply.bootText || reply.productId) {
    m_identity.SetTexts(reply.bootText.value_or(m_identity.BootText()),
                        reply.productId.value_or(m_identity.ProductId()));
  }
  // Both lengths are 0 unless the reply gives them.
  for (int i = 0; i < 2; ++i) {
    const auto& start = i == 0 ? reply.region0Start : reply.region1Start;
    const auto& size = i == 0 ? reply.region0Length : reply.region1Length;
    m_identity.SetRegion(i, {start.value_or(m_identity.Region(i).start), size.value_or(0)});
  }
  if (reply.bootStatus) m_identity.SetBootStatus(*reply.bootStatus);
  // Last: a caller that waits for the boot version then finds the rest of
  // this reply in place.
  if (reply.bootVersion) m_identity.SetBootVersion(*reply.bootVersion);
}

// ---------------------------------------------------------------- clearing

void CHexloadTransfers::StartClear(std::uint64_t start, std::uint64_t total) {
  m_address = start;
  m_total = total;
  m_remaining = total;
  NextClearChunk();
}

void CHexloadTransfers::NextClearChunk() {
  if (m_remaining == 0) {
    JobDone();
    return;
  }
  const std::uint64_t chunk = std::max<std::uint64_t>(1, m_commands.Transfer().clearChunk);
  const std::uint64_t n = std::min(chunk, m_remaining);
  m_remaining -= n;
  Send(kClearChunk, Frame().U32(m_address).U32(n).Data());
  m_address += n;
}

void CHexloadTransfers::OnClearResult(int command, const std::uint8_t* data, int length) {
  if (length == 0) {
    command == kClear ? JobDone() : NextClearChunk();
    return;
  }
  if (Short(command, length, 8)) return;
  JobAbort(Format("Could not clear target memory: %.2x at %x", U32At(data + 4) & 0xFF, U32At(data)));
}

// The boot loader's blank check of what it cleared: a failure ends the job
// as done, with the error text.
void CHexloadTransfers::OnBlankCheck(const std::uint8_t* data, int length) {
  if (length == 0) {
    m_jobs.Current() == HEXLOAD_JOB_CLEAR ? JobDone() : NextClearChunk();
    return;
  }
  if (Short(kBlankCheck, length, 8)) return;
  m_jobs.SetError(Format("Target memory not blank: %.2x at %x", U32At(data + 4) & 0xFF, U32At(data)));
  JobDone();
}

// ---------------------------------------------------------------- programming

void CHexloadTransfers::StartPlainProgram() {
  m_total = m_image.GetSize();
  m_jobs.SetProgress(0);
  m_address = m_identity.Region(0).start;
  m_done = 0;
  NextProgramFrame();
}

// An empty image, or one with nothing from region 0 on, ends the job here
// as done.
void CHexloadTransfers::NextProgramFrame() {
  SetProgress(m_done, m_total);
  std::uint32_t address = static_cast<std::uint32_t>(m_address);
  const std::uint8_t* bytes = nullptr;
  const int available = m_address < kAddressSpace ? m_image.GetNextData(&bytes, &address) : 0;
  if (available <= 0) {
    JobDone();
    return;
  }
  const int n = std::min(available, std::max(1, m_commands.Transfer().programPerFrame));
  Send(kProgram, Frame().U32(address).Bytes(bytes, n).Data());
  m_address = std::uint64_t{address} + n;
  m_done += n;
}

void CHexloadTransfers::StartCompressedProgram() {
  m_jobs.SetProgress(0);
  m_done = 0;
  m_compressedLength = 0;
  m_plainLength = 0;
  m_total = m_image.GetSize();
  m_nextBlockAddress = m_identity.Region(0).start;
  Send(kProgramParameters, Frame().U32(m_parameterSize).U32(m_parameterSignature).Data());
}

void CHexloadTransfers::OnProgramParameters(const std::uint8_t* data, int length) {
  if (Short(kProgramParameters, length, 8)) return;
  const std::uint32_t size = U32At(data);
  const std::uint32_t signature = U32At(data + 4);
  // A size of 0 would give blocks of nothing, one after another for ever.
  if (size == 0 || size > kPlainBufferSize || signature != kSignatureZlib) {
    JobAbort(Format("Compression parameters not supported: Size = %d, Signature: %s", static_cast<int>(size),
                    SignatureText(data + 4).c_str()));
    return;
  }
  m_parameterSize = size;
  m_parameterSignature = signature;
  CompressNextBlock();
}

void CHexloadTransfers::CompressNextBlock() {
  std::uint32_t address = static_cast<std::uint32_t>(m_nextBlockAddress);
  const std::uint8_t* bytes = nullptr;
  const int available = m_nextBlockAddress < kAddressSpace ? m_image.GetNextData(&bytes, &address) : 0;
  if (available <= 0) {
    JobDone();
    return;
  }
  const std::uint32_t n = std::min<std::uint32_t>(available, m_parameterSize);
  m_blockAddress = address;
  m_plainLength = n;
  m_nextBlockAddress = std::uint64_t{address} + n;
  std::size_t compressed = 0;
  if (HexloadCompress(bytes, n, m_stream.data() + kStreamHeaderSize, kPlainBufferSize, &compressed) !=
      HexloadZlibResult::kOk) {
    JobAbort("Compression failed !");
    return;
  }
  m_compressedLength = static_cast<std::uint32_t>(compressed);
  PutU32(m_stream.data(), address);
  PutU32(m_stream.data() + 4, m_compressedLength);
  m_ratio = static_cast<double>(n) / m_compressedLength;
  m_streamOffset = 0;
  SendNextStreamChunk();
}

void CHexloadTransfers::SendNextStreamChunk() {
  SetProgress(m_done, m_total);
  const std::int64_t left = std::int64_t{m_compressedLength} + kStreamHeaderSize - m_streamOffset;
  if (left < 1) {
    Send(kEndOfBlock);
    return;
  }
  const int m = static_cast<int>(std::min<std::int64_t>(left, kCompressedChunk));
  Send(kProgram, Frame().U32(m_streamOffset).Bytes(m_stream.data() + m_streamOffset, m).Data());
  m_streamOffset += m;
  m_done = std::min<std::uint64_t>(m_total, m_done + static_cast<std::uint64_t>(m * m_ratio));
}

// Result of a program frame (plain targets) or of a compressed block.
void CHexloadTransfers::OnProgramStatus(const std::uint8_t* data, int length, int command) {
  if (Short(command, length, 1)) return;
  const int status = data[0];
  if (status == 0) return;  // no result: the job is started again at the next tick
  if (Short(command, length, 9)) return;
  const std::uint32_t address = U32At(data + 1);
  const unsigned value = U32At(data + 5) & 0xFF;
  switch (status) {
    case 1:
      JobAbort(Format("Illegal Address: %x", address));
      break;
    case 2:
      JobAbort(Format("Could not program: %.2x at %x", value, address));
      break;
    default:
      JobAbort(Format("Error %d: Could not program %.2x at %x", status, value, address));
      break;
  }
}

// ---------------------------------------------------------------- checksum

void CHexloadTransfers::StartChecksum() {
  m_blockSize = static_cast<std::uint64_t>(std::max(1, m_commands.Transfer().checksumBlock));
  const std::uint32_t rangeLength = m_rangeLength.load();
  if (rangeLength != 0) {
    // A read-back's check: exactly the range read, without region 1.
    m_checksumFirst = m_rangeStart.load();
    m_checksumImageBytes = std::min<std::uint64_t>(rangeLength, kAddressSpace - m_checksumFirst);
  } else {
    m_checksumFirst = m_image.GetFirstAddress();
    // Up to, not including, the last mapped byte: the range of the image
    // checksum.
    m_checksumImageBytes = m_image.GetLastAddress() - m_image.GetFirstAddress();
  }
  m_imageBlocks = (m_checksumImageBytes + m_blockSize - 1) / m_blockSize;
  const std::uint64_t region1 = rangeLength != 0 ? 0 : m_identity.Region(1).length;
  m_allBlocks = m_imageBlocks + (region1 + m_blockSize - 1) / m_blockSize;
  m_blockIndex = 0;
  m_acknowledged = false;
  Send(kChecksum);
}

void CHexloadTransfers::NextChecksumBlock() {
  if (m_blockIndex >= m_allBlocks) {
    JobDone();
    return;
  }
  SetProgress(m_blockIndex, m_allBlocks);
  std::uint64_t start = 0;
  std::uint64_t length = 0;
  if (m_blockIndex < m_imageBlocks) {
    start = m_checksumFirst + m_blockIndex * m_blockSize;
    length = std::min(m_blockSize, m_checksumImageBytes - m_blockIndex * m_blockSize);
  } else {
    const HexloadRegion region1 = m_identity.Region(1);
    const std::uint64_t j = m_blockIndex - m_imageBlocks;
    start = region1.start + j * m_blockSize;
    length = std::min(m_blockSize, region1.length - j * m_blockSize);
  }
  m_requestAddress = static_cast<std::uint32_t>(start);
  m_requestLength = static_cast<std::uint32_t>(length);
  m_acknowledged = false;
  SendChecksumRequest();
  ++m_blockIndex;
}

void CHexloadTransfers::SendChecksumRequest() {
  Send(kChecksum, Frame().U32(m_requestAddress).U32(m_requestLength).Data());
}

void CHexloadTransfers::OnChecksumReply(const std::uint8_t* data, int length) {
  if (IsFullSpeed() && !m_acknowledged) {
    // The acknowledgement has not been seen: keep waiting for it.
    m_jobs.SetBusy(true);
    m_commands.Rearm(kChecksum, kChecksumRearmTicks, 0);
    return;
  }
  // The reply the wait was for has come: the next request starts a wait of
  // its own with its acknowledgement.
  m_jobs.SetAckWaitTicks(0);
  if (m_blockIndex >= m_allBlocks) {
    if (Short(kChecksum, length, 5)) return;
    m_targetChecksum.store(U32At(data + 1));  // after one byte that is not used
  }
  NextChecksumBlock();
}

// ---------------------------------------------------------------- reading

void CHexloadTransfers::StartPlainRead() {
  m_readRegion = m_identity.Region(2);
  m_total = m_readRegion.length;
  m_jobs.SetProgress(0);
  m_address = m_readRegion.start;
  m_done = 0;
  NextReadRequest();
}

void CHexloadTransfers::NextReadRequest() {
  const std::uint64_t end = std::min(std::uint64_t{m_readRegion.start} + m_readRegion.length, kAddressSpace);
  const std::uint64_t left = m_address < end ? end - m_address : 0;
  const std::uint64_t n = std::min<std::uint64_t>(
      left, static_cast<std::uint64_t>(std::max(1, m_commands.Transfer().readPerRequest)));
  if (n == 0) {
    JobDone();
    return;
  }
  m_done += n;
  SetProgress(m_address - m_readRegion.start, m_readRegion.length);
  m_lastReadLength = static_cast<int>(n);
  Send(kRead, Frame().U32(m_address).U16(static_cast<std::uint32_t>(n)).Data());
}

void CHexloadTransfers::OnReadReply(const std::uint8_t* data, int length) {
  // The count is a u16 on full-speed USB, a u8 elsewhere.
  const int header = IsFullSpeed() ? 7 : 6;
  if (Short(kRead, length, header)) return;
  const int status = data[0];
  const std::uint32_t address = U32At(data + 1);
  const int count = header == 7 ? U16At(data + 5) : data[5];
  std::string error;
  if (status == 1) {
    error = Format("Illegal Address: %x", address);
  } else if (status != 0) {
    error = Format("Error %d: Could not read from %x", status, address);
  }
  if (address != m_address) {
    error = Format("Error: Read from wrong adr: %x instead of %x", address,
                   static_cast<std::uint32_t>(m_address));
  }
  if (!error.empty()) {
    JobAbort(error);
    return;
  }
  if (count > 0) {
    if (Short(kRead, length, header + count)) return;
    m_image.AddData(address, count, data + header);
    m_address += count;
  } else {
    // Nothing programmed there: the part reads as erased flash.
    const std::vector<std::uint8_t> erased(m_lastReadLength, 0xFF);
    m_image.AddData(address, m_lastReadLength, erased.data());
    m_address += m_lastReadLength;
  }
  NextReadRequest();
}

void CHexloadTransfers::StartCompressedRead() {
  m_readRegion = m_identity.Region(2);
  m_jobs.SetProgress(0);
  m_done = 0;
  m_compressedLength = 0;
  m_plainLength = 0;
  m_total = m_readRegion.length;
  m_nextBlockAddress = m_readRegion.start;
  Send(kReadParameters);
}

void CHexloadTransfers::OnReadParameters(const std::uint8_t* data, int length) {
  if (Short(kReadParameters, length, 8)) return;
  const std::uint32_t size = U32At(data);
  const std::uint32_t signature = U32At(data + 4);
  // A size of 0 would end the read at once with nothing read.
  if (size == 0 || size > kPlainBufferSize || (signature != kSignatureZlib && signature != kSignatureRle)) {
    JobAbort(Format("Read Compression parameters not supported: Size = %d, Signature: %s",
                    static_cast<int>(size), SignatureText(data + 4).c_str()));
    return;
  }
  m_parameterSize = size;
  m_parameterSignature = signature;
  RequestNextBlock();
}

void CHexloadTransfers::RequestNextBlock() {
  const std::uint64_t end = std::min(std::uint64_t{m_readRegion.start} + m_readRegion.length, kAddressSpace);
  const std::uint64_t left = m_nextBlockAddress < end ? end - m_nextBlockAddress : 0;
  const std::uint64_t n = std::min<std::uint64_t>(m_parameterSize, left);
  if (n == 0) {
    JobDone();
    return;
  }
  m_blockAddress = static_cast<std::uint32_t>(m_nextBlockAddress);
  m_blockLength = static_cast<std::uint32_t>(n);
  m_nextBlockAddress += n;
  Send(kReadBlock, Frame().U32(m_blockAddress).U32(n).Data());
}

void CHexloadTransfers::OnReadBlockRatio(const std::uint8_t* data, int length) {
  if (Short(kReadBlock, length, 4)) return;
  m_ratio = U32At(data) * 0.01;
  m_streamOffset = 0;
  RequestBlockPart(m_commands.Transfer().readPerRequest);
}

void CHexloadTransfers::RequestBlockPart(int length) {
  const double estimate = length * m_ratio;
  if (estimate >= static_cast<double>(m_total - m_done)) {
    m_done = m_total;
  } else {
    m_done += static_cast<std::uint64_t>(estimate);
  }
  SetProgress(m_done, m_total);
  Send(kFetchBlockPart, Frame().U32(m_streamOffset).U16(static_cast<std::uint32_t>(length)).Data());
}

void CHexloadTransfers::OnBlockPart(const std::uint8_t* data, int length) {
  // An empty part would have the same bytes asked for again and again.
  if (Short(kFetchBlockPart, length, 1)) return;
  const std::string tooLarge =
      Format("Read block at %x: compressed data exceeds %d bytes", m_blockAddress, kStreamDataSize);
  if (static_cast<std::size_t>(length) > m_stream.size() - m_streamOffset) {
    JobAbort(tooLarge);
    return;
  }
  std::memcpy(m_stream.data() + m_streamOffset, data, length);
  m_streamOffset += length;
  const int part = std::max(1, m_commands.Transfer().readPerRequest);
  if (m_streamOffset < kStreamHeaderSize) {  // the compressed length is still to come
    RequestBlockPart(part);
    return;
  }
  m_compressedLength = U32At(m_stream.data() + 4);
  if (m_compressedLength > kStreamDataSize) {
    JobAbort(tooLarge);
    return;
  }
  const std::int64_t left = std::int64_t{m_compressedLength} + kStreamHeaderSize - m_streamOffset;
  if (left > 0) {
    RequestBlockPart(static_cast<int>(std::min<std::int64_t>(part, left)));
    return;
  }
  DecodeBlock();
}

// A block that does not decode into the plain buffer, not at all, or not to
// the length asked for, ends the read: the image keeps what was read before
// it.
void CHexloadTransfers::DecodeBlock() {
  const std::uint8_t* compressed = m_stream.data() + kStreamHeaderSize;
  std::size_t plain = 0;
  bool overflow = false;
  bool corrupt = false;
  if (m_parameterSignature == kSignatureZlib) {
    const HexloadZlibResult result =
        HexloadUncompress(compressed, m_compressedLength, m_plain.data(), m_plain.size(), &plain);
    overflow = result == HexloadZlibResult::kOverflow;
    corrupt = result == HexloadZlibResult::kCorrupt || result == HexloadZlibResult::kFailed;
  } else {
    overflow = !HexloadRleDecode(compressed, m_compressedLength, m_plain.data(), m_plain.size(), &plain);
  }
  if (overflow) {
    JobAbort(Format("Read block at %x decodes to more than %d bytes", m_blockAddress, kPlainBufferSize));
    return;
  }
  if (corrupt) {
    JobAbort(Format("Read block at %x could not be decompressed", m_blockAddress));
    return;
  }
  // A block of another length than asked for would leave a gap in the image
  // or overlap the next block, which the image then drops.
  if (plain != m_blockLength) {
    JobAbort(
        Format("Read block at %x decodes to %zu bytes instead of %u", m_blockAddress, plain, m_blockLength));
    return;
  }
  m_plainLength = static_cast<std::uint32_t>(plain);
  m_image.AddData(m_blockAddress, static_cast<int>(plain), m_plain.data());
  RequestNextBlock();
}

// ---------------------------------------------------------------- segments and sectors

void CHexloadTransfers::SendSegmentCommand(int command) {
  const std::string id = SegmentId();
  std::vector<std::uint8_t> data(id.begin(), id.end());
  data.push_back(0);
  Send(command, data);
}

// Status 1: not found; 2: found, with the header's address; anything else:
// no result, the search is sent again at the next tick.
void CHexloadTransfers::OnSegmentSearch(int command, const std::uint8_t* data, int length) {
  if (Short(command, length, 1)) return;
  const int status = data[0];
  if (status == 1) {
    const std::string id = SegmentId();
    switch (command) {
      case kFindSegment:
        JobAbort(Format("Couldn't find segment with ID: %s!", id.c_str()));
        break;
      case kFindSegmentAfter:
        JobAbort(Format("Couldn't find Segment with ID: %s!", id.c_str()));
        break;
      default:
        JobAbort(Format("Couldn't find Segment After address: %d!", static_cast<int>(FoundAddress())));
        break;
    }
  } else if (status == 2) {
    if (Short(command, length, 5)) return;
    (command == kFindSegment ? m_foundAddress : m_nextAddress).store(U32At(data + 1));
    JobDone();
  }
}

// Marking valid is confirmed by the acknowledgement alone; a reply is a
// failure.
void CHexloadTransfers::OnSetValidReply(const std::uint8_t* data, int length) {
  if (Short(kSetSegmentValid, length, 1)) return;
  const std::string id = SegmentId();
  JobAbort(data[0] == 1 ? Format("Couldn't find Segment with ID: %s!", id.c_str())
                        : Format("Invalid return on Set Valid SegHeader with ID: %s!", id.c_str()));
}

void CHexloadTransfers::OnNextSector(const std::uint8_t* data, int length) {
  if (Short(kNextSector, length, 4)) return;
  m_sectorStart.store(U32At(data));
  JobDone();
}
