/*
 * Ties the flash module's parts together. Job functions run on the caller's thread: each clears
 * the error text, stores its arguments in the transfers or identity, and then pushes a job code.
 * The link thread's Tick starts queued jobs and counts down the waits, and OnByte feeds the
 * protocol. Tick, OnByte, SetRxChunkLength and SetTargetKind share m_lock; the job functions and
 * Cancel rely on the queue's own locks.
 */
#include "library/flash/CHexload.h"

#include "library/flash/CFlashTraceFile.h"
#include "library/image/CHexFile.h"

// Members are built in declaration order whatever the order of this list, so m_transfers and
// m_protocol exist before m_link is built.
CHexload::CHexload(CHexFile& image)
    : m_image(image),
      m_transfers(m_protocol, m_jobs, m_identity, image),
      m_protocol(m_link, m_transfers, m_jobs),
      m_link(*this, m_reporter) {}

CHexload::~CHexload() {
  // The link thread is stopped in the body, before any member is destroyed, so it cannot run
  // against members already gone.
  if (m_link.ThreadRunning()) m_link.ExitCom();
}

void CHexload::SetTargetKind(int kind) {
  std::lock_guard lock(m_lock);
  m_protocol.SetTargetKind(kind);
  switch (kind) {
    case HEXLOAD_TARGET_SERIAL: m_link.SetLinkCom(); break;
    case HEXLOAD_TARGET_HID: m_link.SetLinkHid(); break;
    // Every other kind, such as 3 or 7, opens full-speed USB variant 1; only
    // HEXLOAD_TARGET_FULLUSB_VARIANT2 picks variant 2.
    default: m_link.SetLinkFullUsb(kind == HEXLOAD_TARGET_FULLUSB_VARIANT2 ? 2 : 1); break;
  }
}

const char* CHexload::InitCom(int port, int baud) {
  // A rejected port or rate returns before the boot version is reset or the link opened.
  if (const char* error = CHexloadLink::CheckComParameters(port, baud)) return error;
  m_identity.SetBootVersion(0);
  return m_link.StartCom(port, baud);
}

const char* CHexload::ExitCom() { return m_link.ExitCom(); }

bool CHexload::HidDeviceGone() { return m_link.LinkKind() == HEXLOAD_LINK_HID && !m_link.IsHidAlive(); }

std::string CHexload::Queue(int job) {
  m_jobs.Push(job);
  // The job has not run yet when this returns; a failure of the job itself appears in the error
  // text later.
  return m_jobs.Error();
}

std::string CHexload::Clear() {
  m_jobs.ClearError();
  return Queue(HEXLOAD_JOB_CLEAR);
}

std::string CHexload::Program() {
  m_jobs.ClearError();
  return Queue(HEXLOAD_JOB_PROGRAM);
}

std::string CHexload::Validate() {
  m_jobs.ClearError();
  return Queue(HEXLOAD_JOB_VALIDATE);
}

std::string CHexload::Checksum() {
  m_jobs.ClearError();
  // Length 0 selects the image's range plus region 1. It is stored before queuing because the link
  // thread may start the job on its next tick.
  m_transfers.SetChecksumRange(0, 0);
  return Queue(HEXLOAD_JOB_CHECKSUM);
}

std::string CHexload::ChecksumRange(std::uint32_t start, std::uint32_t length) {
  m_jobs.ClearError();
  m_transfers.SetChecksumRange(start, length);
  return Queue(HEXLOAD_JOB_CHECKSUM);
}

std::string CHexload::Read(std::uint32_t start, std::uint32_t length) {
  m_jobs.ClearError();
  m_identity.SetRegion(2, {start, length});
  // Emptied before queuing so the read fills a clean image instead of mixing with earlier
  // contents.
  m_image.Clear();
  return Queue(HEXLOAD_JOB_READ);
}

std::string CHexload::ClearFileArea() {
  m_jobs.ClearError();
  return Queue(HEXLOAD_JOB_CLEAR_FILE_AREA);
}

std::string CHexload::ClearArea(std::uint32_t start, std::uint32_t length) {
  m_jobs.ClearError();
  m_identity.SetRegion(2, {start, length});
  return Queue(HEXLOAD_JOB_CLEAR_AREA);
}

std::string CHexload::FindSegment(const char* id) {
  m_jobs.ClearError();
  m_transfers.SetSegmentId(id);
  return Queue(HEXLOAD_JOB_FIND_SEGMENT);
}

std::string CHexload::FindSegmentAfter(const char* id) {
  m_jobs.ClearError();
  m_transfers.SetSegmentId(id);
  return Queue(HEXLOAD_JOB_FIND_SEGMENT_AFTER);
}

std::string CHexload::SetSegmentValid(const char* id) {
  m_jobs.ClearError();
  m_transfers.SetSegmentId(id);
  return Queue(HEXLOAD_JOB_SET_SEGMENT_VALID);
}

std::string CHexload::FindSegmentAfterAddress(std::uint32_t address) {
  m_jobs.ClearError();
  m_transfers.SetFoundAddress(address);
  return Queue(HEXLOAD_JOB_FIND_SEGMENT_AFTER_ADDRESS);
}

std::string CHexload::Reboot() {
  m_jobs.ClearError();
  return Queue(HEXLOAD_JOB_REBOOT);
}

std::string CHexload::GetNextSector(std::uint32_t address) {
  m_jobs.ClearError();
  m_transfers.SetSectorQueryAddress(address);
  return Queue(HEXLOAD_JOB_NEXT_SECTOR);
}

std::uint32_t CHexload::ImageChecksum() {
  if (m_identity.BootStatus() != 0 || m_identity.Region(0).length == 0) return 0;
  const HexloadRegion region1 = m_identity.Region(1);
  return m_image.GetChecksum({m_checksumVariant.load(), region1.start, region1.length});
}

void CHexload::Tick() {
  std::lock_guard lock(m_lock);
  m_protocol.TimeoutTick();
  // A job is not started while a command still awaits its answer.
  if (!m_jobs.Busy()) m_transfers.StartNext();
  if (m_link.LinkKind() != HEXLOAD_LINK_FULLUSB) {
    const int wait = m_jobs.AckWaitTicks();
    if (wait != 0) {
      m_jobs.SetAckWaitTicks(wait - 1);
      // The expiry fires once: a wait of 3 leaves 2, 1 and 0, and AckWaitExpired runs on the third
      // tick, when the old value is 1.
      if (wait == 1) m_transfers.AckWaitExpired();
    }
    m_transfers.TickWaits();
  }
}

bool CHexload::OnByte(std::uint8_t byte) {
  std::lock_guard lock(m_lock);
  return m_protocol.OnByte(byte);
}

void CHexload::SetRxChunkLength(int length) {
  std::lock_guard lock(m_lock);
  m_protocol.SetRxChunkLength(length);
}

void CHexload::Cancel() { m_jobs.Cancel(); }

CHexload& Hexload() {
  static CHexload module(GetHexFile());
  // Built after the module on the first call, so it is destroyed before the module at exit, as
  // statics are destroyed in reverse order.
  static CFlashTraceFile traceFile(module.Reporter());  // QORCOM_FLASH_TRACE, read once
  return module;
}
