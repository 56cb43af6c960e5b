// The flash module: the boot loader's link and link thread, the frame
// protocol, the job queue and the job procedures (CHexloadTransfers and its
// job table), and the CRC-16 variant of the image checksum: all state in one
// object. The library uses one instance (Hexload()), reached through
// CFlasher and the HEXLOAD_ functions of Hexload.h; tests make their own.
//
// Threads. The caller's thread selects the target kind, starts and stops
// the link, queues jobs (each job function empties the error text, stores
// its arguments and queues the job), sets the checksum variant and reads the
// job count, name, progress, error text and results, from any thread. The link thread runs everything
// else: ticks, received bytes, frames. One lock serialises the protocol and
// the job procedures between the two; the job queue, progress, error text
// and identify results are safe to read at any time.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "library/flash/CFlashReporter.h"
#include "library/flash/CHexloadIdentity.h"
#include "library/flash/CHexloadJobs.h"
#include "library/flash/CHexloadLink.h"
#include "library/flash/CHexloadProtocol.h"
#include "library/flash/CHexloadTransfers.h"
#include "library/flash/IFlashSink.h"
#include "library/flash/IHexloadLink.h"
#include "library/image/Crc16.h"

class CHexFile;

class CHexload : private IHexloadLinkClient {
 public:
  // `image` is the memory image the jobs program from and read into; it must
  // outlive the module.
  explicit CHexload(CHexFile& image);
  ~CHexload() override;
  CHexload(const CHexload&) = delete;
  CHexload& operator=(const CHexload&) = delete;

  CHexloadJobs& Jobs() { return m_jobs; }
  const CHexloadJobs& Jobs() const { return m_jobs; }
  CHexloadIdentity& Identity() { return m_identity; }
  const CHexloadIdentity& Identity() const { return m_identity; }
  CHexFile& Image() { return m_image; }
  CHexloadLink& Link() { return m_link; }

  // Installs the sink for job, progress and trace reports (null: none). The
  // sink must stay alive until it is removed or replaced.
  void SetSink(IFlashSink* sink) { m_reporter.SetSink(sink); }
  CFlashReporter& Reporter() { return m_reporter; }

  // ---- The link (caller's thread).
  // Target kind before the link opens: 1 serial, 2 USB HID, 3 full-speed USB
  // (variant 1), 4 full-speed USB (variant 2); any other value is 3.
  void SetTargetKind(int kind);
  // Checks port (0..15) and rate, sets the boot version to 0 (so that a
  // fresh identify reply can be waited for), opens the ports and starts the
  // link thread. The error text, or null.
  const char* InitCom(int port, int baud);
  // Cancels every job, stops the link thread and closes the ports. The error
  // text, or null.
  const char* ExitCom();
  // True while a link thread runs the jobs.
  bool LinkRunning() const { return m_link.ThreadRunning(); }
  // True when the link is USB HID and its device has stopped reporting.
  bool HidDeviceGone();

  // ---- Jobs (caller's thread). Each returns the error text: empty while the
  // job is queued.
  std::string Clear();
  std::string Program();
  std::string Validate();
  // The target's checksum over the image's range and region 1.
  std::string Checksum();
  // The target's checksum over exactly {start, length} (length above 0),
  // without region 1.
  std::string ChecksumRange(std::uint32_t start, std::uint32_t length);
  // Region 2 := {start, length}; empties the image first.
  std::string Read(std::uint32_t start, std::uint32_t length);
  std::string ClearFileArea();
  // Region 2 := {start, length}.
  std::string ClearArea(std::uint32_t start, std::uint32_t length);
  std::string FindSegment(const char* id);
  std::string FindSegmentAfter(const char* id);
  std::string SetSegmentValid(const char* id);
  // `address` becomes the found address; the search looks after it.
  std::string FindSegmentAfterAddress(std::uint32_t address);
  std::string Reboot();
  std::string GetNextSector(std::uint32_t address);

  // ---- Results (any thread).
  std::uint32_t TargetChecksum() const { return m_transfers.TargetChecksum(); }
  std::uint32_t FoundSegmentAddress() const { return m_transfers.FoundAddress(); }
  std::uint32_t NextSegmentAddress() const { return m_transfers.NextAddress(); }
  std::uint32_t SectorStart() const { return m_transfers.SectorStart(); }
  // The image checksum as the target computes it, for the identify reply in
  // hand and in the module's checksum variant: 0 while the boot loader has
  // not reported ready (boot status 0) or reported no program area (region 0
  // empty).
  std::uint32_t ImageChecksum();
  // The CRC-16 variant of the image checksum: normal until set, and kept for
  // the module's life (a remote parked for its configuration may ask for
  // the reflected one). Any thread.
  void SetChecksumVariant(Crc16Variant variant) { m_checksumVariant.store(variant); }
  Crc16Variant ChecksumVariant() const { return m_checksumVariant.load(); }

  // ---- The link thread's side, public for tests that drive the module
  // tick by tick without a thread (the link's PollStep calls these).
  void Tick() override;
  bool OnByte(std::uint8_t byte) override;
  void SetRxChunkLength(int length) override;
  void Cancel() override;

 private:
  std::string Queue(int job);

  CHexFile& m_image;
  CFlashReporter m_reporter;
  CHexloadJobs m_jobs{m_reporter};
  CHexloadIdentity m_identity;
  std::atomic<Crc16Variant> m_checksumVariant{Crc16Variant::kNormal};
  // Serialises the protocol and the job procedures between the link thread
  // and the caller's thread.
  std::mutex m_lock;
  CHexloadTransfers m_transfers;
  CHexloadProtocol m_protocol;
  // Last: its destructor stops the link thread, which uses everything above.
  CHexloadLink m_link;
};

// The library's flash module, over the library's memory image.
CHexload& Hexload();
