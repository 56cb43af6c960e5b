/*
 * Carries out the steps of a transfer: each step either succeeds or records an error code and
 * returns false, and Run stops at the first false. The transfer borrows the device's port as its
 * command link, owns its own flasher handle and file descriptor, and keeps three flags
 * (m_linkOpened, m_flasherUsed, m_reflected) that tell the destructor and EndFlashWork what to
 * undo. Every file is opened through OpenWithoutWaiting, so a pipe at the path fails instead of
 * hanging the open.
 */
#include "library/device/CTransfer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>

#include "library/device/ReplyNumber.h"
#include "library/flash/CHexload.h"
#include "library/image/CHexFile.h"
#include "library/state/LastError.h"

namespace {

// open(2) that fails where it would wait: a pipe without a writer (reading)
// or a reader (writing) would block the open for ever. Later reads and
// writes block as usual.
int OpenWithoutWaiting(const std::string& path, int flags) {
  // O_CLOEXEC keeps the descriptor out of child processes started by exec; the 0666 mode only
  // matters with O_CREAT and is reduced by the process umask.
  const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

}  // namespace

// m_link refers to the device's port object, so the device must hold a port and outlive the
// transfer.
CTransfer::CTransfer(CRemoteDevice& device, std::string path, int port)
    : m_device(device), m_link(*device.Port()), m_path(std::move(path)), m_portNumber(port) {}

CTransfer::~CTransfer() {
  EndFlashWork();
  m_file.Reset();
  // CloseLink does not reset m_linkOpened, so a link that kCls already closed is closed a second
  // time here.
  if (m_linkOpened) m_link.Close();
}

// Static so that device code without a transfer (SendDLCF, the USB-pipe models) records errors the
// same way.
bool CTransfer::Fail(QorError code) {
  SetLastErrorCode(code);
  return false;
}

// An empty list succeeds without doing anything.
bool CTransfer::Run(std::span<const Step> steps) {
  for (const Step step : steps) {
    if (!RunStep(step)) return false;
  }
  return true;
}

bool CTransfer::RunStep(Step step) {
  switch (step) {
    case Step::kArg:
      return CheckPath() && CheckPort();
    case Step::kLnk:
      return OpenLink();
    case Step::kFil:
      return OpenFileToWrite();
    case Step::kNew:
      return CreateEmptyFile();
    case Step::kGcf: {
      // kSiz and kRsz read the fields parsed here, and every table row runs kGcf before them.
      const std::string reply = m_device.ObtainReply("GCFI", 5);
      return Check(!reply.empty(), QorError::kCommandNotSent) &&
             Check(m_device.ParseReply(reply), QorError::kGcfiUnreadable);
    }
    case Step::kSiz: {
      const std::string capacity = m_device.GetReplyField(8);
      return Check(!capacity.empty(), QorError::kGcfiFieldEmpty) &&
             Check(m_fileLength < ReplyNumber(capacity), QorError::kFileTooBig);
    }
    case Step::kDlc:
      return Check(m_device.SendDLCF(), QorError::kEraseFailed);
    case Step::kBot:
      return Check(m_device.SendCommand("BOOT"), QorError::kCommandNotSent) &&
             Check(m_device.ReadAck(), QorError::kNoAck);
    case Step::kUlc:
      return Check(m_device.SendCommand("ULCF"), QorError::kCommandNotSent) &&
             Check(m_device.ReadAck(), QorError::kNoAck);
    case Step::kCls:
      return CloseLink();
    case Step::kWai:
      // The wait cannot fail, so this step always succeeds.
      m_device.BeforeBootOpen();
      return true;
    case Step::kFop:
      return OpenFlasher(m_portNumber);
    case Step::kUse:
      // Without a running link no job would ever start.
      m_flasherUsed = true;
      return Check(Hexload().LinkRunning(), QorError::kBootLoaderNotReached);
    case Step::kLcf:
      return Check(LoadFileAt(m_device.CfBase()), QorError::kLoadConfigurationFailed);
    case Step::kLmt:
      return Check(m_flasher.LoadHexFile(m_file.Get()), QorError::kLoadFirmwareFailed);
    case Step::kLps:
      return Check(LoadFileAt(m_flasher.GetProgramStart()), QorError::kLoadFirmwareFailed);
    case Step::kFit:
      return Check(m_flasher.ImageInProgramArea(), QorError::kLoadFirmwareFailed);
    case Step::kClr:
      return Check(m_device.ClearTarget(m_flasher), QorError::kClearFailed);
    case Step::kPrg:
      return Check(m_flasher.Program(), QorError::kProgramFailed);
    case Step::kChk:
      return Check(m_flasher.VerifyChecksum(), QorError::kChecksumDiffers);
    case Step::kVal:
      return Check(m_flasher.Validate(), QorError::kMakeValidFailed);
    case Step::kValFs:
      // Short-circuit: FinishSegment is not called when Validate fails; either failure records 73.
      return Check(m_flasher.Validate() && m_device.FinishSegment("CF"), QorError::kMakeValidFailed);
    case Step::kRsz: {
      const bool withLastUsed = m_device.ReplyFields().size() > 10;
      // Computed in 64 bits: field 10 at 0x3FF gives 1024 bytes, and a field at the top of its
      // range cannot overflow the + 1.
      m_readLength =
          withLastUsed ? std::int64_t{m_device.ReplyFieldNumber(10)} + 1 : m_device.ReplyFieldNumber(8);
      return m_readLength >= 1;
    }
    case Step::kRdm:
      return ReadBack(m_readLength, m_device.CfBase());
  }
  // Reached only for a value outside the enumeration; no code is recorded.
  return false;
}

bool CTransfer::CheckPath() {
  return Check(!m_path.empty(), QorError::kFilePathEmpty);
}

bool CTransfer::CheckPort() {
  return Check(m_portNumber >= 1, QorError::kPortZero);
}

bool CTransfer::OpenLink() {
  if (!m_link.Open(m_portNumber, CCommPort::kCommandTimeoutMs, CCommPort::kCommandBaud))
    return Fail(QorError::kPortOpenFailed);
  // Set only after a successful open, so the destructor never closes a link that another caller
  // opened.
  m_linkOpened = true;
  m_device.WakeUp();
  return true;
}

bool CTransfer::OpenFile() {
  // UniqueFd closes the descriptor on every early return below.
  UniqueFd file(OpenWithoutWaiting(m_path, O_RDONLY));
  struct stat status {};
  // fstat on the open descriptor describes the file that will actually be read, even if the path
  // is replaced in the meantime.
  if (!file.IsOpen() || ::fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode))
    return Fail(QorError::kFileOpenFailed);
  m_fileLength = status.st_size;
  // m_file changes only on success, and m_fileLength is what kSiz compares against field 8.
  m_file = std::move(file);
  return true;
}

bool CTransfer::OpenFileToWrite() {
  // A file that cannot be opened records 20 and stops here; 22 applies only to a file that opened
  // but is empty.
  return OpenFile() && Check(m_fileLength > 0, QorError::kFileReadFailed);
}

bool CTransfer::CreateEmptyFile() {
  // The descriptor closes at once: this step only creates or truncates the file before any command
  // reaches the remote, and ReadBack reopens it later.
  const UniqueFd file(OpenWithoutWaiting(m_path, O_WRONLY | O_CREAT | O_TRUNC));
  return Check(file.IsOpen(), QorError::kFileOpenFailed);
}

bool CTransfer::CloseLink() {
  return Check(m_link.Close(), QorError::kPortCloseFailed);
}

bool CTransfer::OpenFlasher(int port, std::uint32_t waitMs) {
  // The device's OpenFlasher picks the boot baud rate and flash target.
  if (!m_device.OpenFlasher(m_flasher, port, waitMs)) return Fail(QorError::kBootLoaderNotReached);
  // Set only after success, unlike kUse, so a failed open leaves nothing to close.
  m_flasherUsed = true;
  return true;
}

bool CTransfer::LoadFileAt(std::int64_t address) {
  // 0x80000000 is 2147483648, above INT_MAX, so it fails here; the caller's Check records the
  // code.
  if (address < 0 || address > INT_MAX) return false;
  return m_flasher.LoadFile(m_file.Get(), static_cast<int>(address));
}

bool CTransfer::ClearRange(std::int64_t first, std::int64_t end) {
  // first 0x1000 and end 0x3000 clear 0x2000 bytes from 0x1000; the first > UINT32_MAX test keeps
  // the cast to 32 bits exact.
  if (first < 0 || end <= first || end - first > INT_MAX || first > UINT32_MAX) return false;
  return m_flasher.ClearArea(static_cast<std::uint32_t>(first), static_cast<int>(end - first));
}

bool CTransfer::ReadBack(std::int64_t length, std::uint32_t address) {
  // The sum is done in 64 bits: address 0xFFFFF000 with length 0x1000 ends exactly at 2^32 and
  // passes, while length 0x1001 wraps.
  const bool wraps = address + length > std::int64_t{UINT32_MAX} + 1;
  // The length and wrap tests run first, so the boot loader is never asked for a range that cannot
  // be read.
  if (length > INT_MAX || wraps || !m_flasher.ReadMemory(static_cast<int>(length), address))
    return Fail(QorError::kReadMemoryFailed);
  // The file is opened only after a successful read, so a failed read leaves any existing file
  // untouched.
  const UniqueFd out(OpenWithoutWaiting(m_path, O_WRONLY | O_CREAT | O_TRUNC));
  if (!out.IsOpen()) return Fail(QorError::kSaveFileFailed);
  bool saved = false;
  if (length == 1) {
    // The flasher writes nothing for a single byte (it takes it as a text
    // format that has no output); the caller asked for that byte.
    std::uint8_t byte = 0xFF;
    // The byte starts at 0xFF and is taken from the memory image that ReadMemory has just filled.
    Hexload().Image().ReadRange(&byte, address, 1, 0xFF);
    saved = ::write(out.Get(), &byte, 1) == 1;
  } else {
    saved = m_flasher.SaveFile(out.Get(), static_cast<int>(length), address);
  }
  if (!saved) {
    // Whatever part got written must not pass for the whole area.
    if (::ftruncate(out.Get(), 0) != 0) {
      // Not a regular file (a pipe or a device): nothing to take back.
    }
    return Fail(QorError::kSaveFileFailed);
  }
  return true;
}

void CTransfer::UseReflectedChecksum() {
  // m_reflected lets EndFlashWork switch back to variant 0.
  m_flasher.UseChecksumVariant1();
  m_reflected = true;
}

void CTransfer::EndFlashWork() {
  // The variant is restored even when the flasher was never opened, because UseReflectedChecksum
  // can be called at any time.
  if (m_reflected) {
    m_flasher.UseChecksumVariant0();
    m_reflected = false;
  }
  if (!m_flasherUsed) return;
  // The flag is cleared first, so an explicit call followed by the destructor's call closes the
  // flasher only once.
  m_flasherUsed = false;
  m_flasher.ClearImage();
  m_flasher.Close();
}
