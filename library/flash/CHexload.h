// The flash module: all state of the boot loader's link, protocol, job queue
// and transfers in one object. The library uses one instance (Hexload()),
// reached through the HEXLOAD_ functions of Hexload.h; tests make their own.
#pragma once

#include <cstdint>

#include "library/flash/CFlashReporter.h"
#include "library/flash/CHexloadIdentity.h"
#include "library/flash/CHexloadJobs.h"
#include "library/flash/IFlashSink.h"

class CHexFile;

class CHexload {
 public:
  // `image` is the memory image the jobs program from and read into; it must
  // outlive the module.
  explicit CHexload(CHexFile& image);
  CHexload(const CHexload&) = delete;
  CHexload& operator=(const CHexload&) = delete;

  CHexloadJobs& Jobs() { return m_jobs; }
  const CHexloadJobs& Jobs() const { return m_jobs; }
  CHexloadIdentity& Identity() { return m_identity; }
  const CHexloadIdentity& Identity() const { return m_identity; }
  CHexFile& Image() { return m_image; }

  // Installs the sink for job, progress and trace reports (null: none). The
  // sink must stay alive until it is removed or replaced.
  void SetSink(IFlashSink* sink) { m_reporter.SetSink(sink); }
  CFlashReporter& Reporter() { return m_reporter; }

  // The image checksum as the target computes it, for the identify reply in
  // hand: 0 while the boot loader has not reported ready (boot status 0) or
  // reported no program area (region 0 empty).
  std::uint32_t ImageChecksum();

 private:
  CHexFile& m_image;
  CFlashReporter m_reporter;
  CHexloadJobs m_jobs{m_reporter};
  CHexloadIdentity m_identity;
};

// The library's flash module, over the library's memory image.
CHexload& Hexload();
