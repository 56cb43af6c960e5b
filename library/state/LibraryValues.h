// The values the library keeps from one exported call to the next that the
// layers below the exports record or read: the code of the last error, the
// flash address of the configuration file and the length of a misc upload.
//
// One instance serves the library (LibraryValues()); the exports' application
// object reads and sets the same values. Every value may be read from another
// thread while an operation runs (the updater's timer asks for the last
// error), so each is atomic.
#pragma once

#include <atomic>
#include <cstdint>

class CLibraryValues {
 public:
  static constexpr std::uint32_t kDefaultCfBaseAddress = 0xF00000;

  int GetLastErrorCode() const { return m_lastError.load(); }
  // The only way an error is recorded anywhere in the library; success never
  // clears it.
  void SetLastErrorCode(int code) { m_lastError.store(code); }

  std::uint32_t CfBaseAddress() const { return m_cfBaseAddress.load(); }
  void SetCfBaseAddress(std::uint32_t address) { m_cfBaseAddress.store(address); }

  std::uint32_t MiscLength() const { return m_miscLength.load(); }
  void SetMiscLength(std::uint32_t length) { m_miscLength.store(length); }

 private:
  std::atomic<int> m_lastError{0};
  std::atomic<std::uint32_t> m_cfBaseAddress{kDefaultCfBaseAddress};
  std::atomic<std::uint32_t> m_miscLength{0};
};

// The library's instance.
CLibraryValues& LibraryValues();

// Records `code` as the library's last error.
inline void SetLastErrorCode(int code) { LibraryValues().SetLastErrorCode(code); }
