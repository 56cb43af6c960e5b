// The library's last error code: the one value the layers below the exports
// keep from one exported call to the next. Recording a code is the only way an
// error is recorded anywhere in the library; success never clears it.
//
// One store serves the library (LastError()); the exports' application object
// reads and sets it. It may be read from another thread while an operation
// runs (the updater's timer asks for the last error), so it is atomic.
#pragma once

#include <atomic>

#include "library/state/ErrorCode.h"

class CLastError {
 public:
  int Code() const { return m_code.load(); }
  // Any number, as the exports' application object records it.
  void Set(int code) { m_code.store(code); }

 private:
  std::atomic<int> m_code{ErrorNumber(QorError::kNone)};
};

// The library's store.
CLastError& LastError();

// Records `code` as the library's last error.
inline void SetLastErrorCode(QorError code) {
  LastError().Set(ErrorNumber(code));
}
inline int LastErrorCode() {
  return LastError().Code();
}
