// The library's application object: the face of the values that live from one
// exported call to the next. The values themselves sit below the device layer
// (library/state), where the operations record their errors; this object adds
// the text of code 1 and the choice of the configuration base address.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "library/state/LibraryValues.h"

class CQorComApp {
 public:
  explicit CQorComApp(CLibraryValues& values = LibraryValues()) : m_values(values) {}

  int GetLastErrorCode() const { return m_values.GetLastErrorCode(); }
  void SetLastErrorCode(int code) { m_values.SetLastErrorCode(code); }
  std::string GetErrorText() const { return m_errorText; }
  // Configuration base address for a device type; other types leave it.
  void SelectCfBase(int deviceType);

  std::uint32_t CfBaseAddress() const { return m_values.CfBaseAddress(); }
  void SetCfBaseAddress(std::uint32_t address) { m_values.SetCfBaseAddress(address); }
  std::uint32_t MiscLength() const { return m_values.MiscLength(); }
  void SetMiscLength(std::uint32_t length) { m_values.SetMiscLength(length); }

 private:
  CLibraryValues& m_values;
  const std::string m_errorText;
};

// The one instance, over the library's values.
CQorComApp& theApp();

// The device type that Pirel_DownloadCF, Pirel_UploadCF and Pirel_UploadCFext
// (and the misc transfers) build their device with: 3 until a generic
// configuration transfer or misc transfer stores its type argument.
extern std::atomic<int> g_pirelSubtype;
