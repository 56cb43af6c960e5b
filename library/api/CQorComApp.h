// The library's application object: the few values that live from one
// exported call to the next.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

class CQorComApp {
 public:
  CQorComApp() = default;

  int GetLastErrorCode() const { return m_lastError.load(); }
  // The only way an error is recorded anywhere in the library.
  void SetLastErrorCode(int code) { m_lastError.store(code); }
  std::string GetErrorText() const { return m_errorText; }
  // Configuration base address for a device type; other types leave it.
  void SelectCfBase(int deviceType);

  std::uint32_t CfBaseAddress() const { return m_cfBaseAddress.load(); }
  void SetCfBaseAddress(std::uint32_t address) { m_cfBaseAddress.store(address); }
  std::uint32_t MiscLength() const { return m_miscLength.load(); }
  void SetMiscLength(std::uint32_t length) { m_miscLength.store(length); }

 private:
  // GetLastError may be called from another thread while an operation runs.
  std::atomic<int> m_lastError{0};
  const std::string m_errorText;
  std::atomic<std::uint32_t> m_cfBaseAddress{0xF00000};
  std::atomic<std::uint32_t> m_miscLength{0};
};

// The one instance, constructed when the library is loaded.
CQorComApp& theApp();
