// The library's application object: the values that live from one exported
// call to the next. The last error code sits below the device layer
// (library/state), where the operations record their errors; this object is
// its face for the exports and keeps the values only the exports set: the
// configuration base address, the misc upload length and the Pirel subtype.
// The exports hand the last two values to the device object of a call; no
// layer below reads them from here.
//
// Every value may be read from another thread while an operation runs (the
// updater's timer asks for the last error), so each is atomic.
#pragma once

#include <atomic>
#include <cstdint>

#include "library/state/LastError.h"

class CQorComApp {
 public:
  static constexpr std::uint32_t kDefaultCfBaseAddress = 0xF00000;
  static constexpr int kDefaultPirelSubtype = 3;

  explicit CQorComApp(CLastError& lastError = LastError()) : m_lastError(lastError) {}

  int GetLastErrorCode() const { return m_lastError.Code(); }
  void SetLastErrorCode(int code) { m_lastError.Set(code); }
  void SetLastErrorCode(QorError code) { m_lastError.Set(ErrorNumber(code)); }
  // The configuration base address of a device type's model; a number that
  // names no model leaves it.
  void SelectCfBase(int deviceType);

  std::uint32_t CfBaseAddress() const { return m_cfBaseAddress.load(); }
  void SetCfBaseAddress(std::uint32_t address) { m_cfBaseAddress.store(address); }
  std::uint32_t MiscLength() const { return m_miscLength.load(); }
  void SetMiscLength(std::uint32_t length) { m_miscLength.store(length); }
  // The device type that Pirel_DownloadCF, Pirel_UploadCF and
  // Pirel_UploadCFext (and the misc transfers) build their device with: 3
  // until a generic configuration transfer or misc transfer stores its type
  // argument.
  int PirelSubtype() const { return m_pirelSubtype.load(); }
  void SetPirelSubtype(int type) { m_pirelSubtype.store(type); }

 private:
  CLastError& m_lastError;
  std::atomic<std::uint32_t> m_cfBaseAddress{kDefaultCfBaseAddress};
  std::atomic<std::uint32_t> m_miscLength{0};
  std::atomic<int> m_pirelSubtype{kDefaultPirelSubtype};
};

// The one instance, over the library's last error.
CQorComApp& theApp();
