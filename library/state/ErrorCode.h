// The library's error codes by name. The numbers are the interface: callers
// read them back as "Error 00NN: ..." texts (the exports' error table), so a
// code's number never changes.
#pragma once

enum class QorError : int {
  kNone = 0,
  kCustomText = 1,  // the application object's own error text
  kPortOpenFailed = 10,
  kPortCloseFailed = 11,
  kPortNotOpen = 12,
  kPortZero = 13,
  kFileOpenFailed = 20,
  kFilePathEmpty = 21,
  kFileReadFailed = 22,
  kFileWriteFailed = 23,
  kFileRenameFailed = 24,
  kCommandNotSent = 30,
  kNoAck = 31,
  kGcfiUnreadable = 40,
  kGcfiFieldEmpty = 41,
  kFileTooBig = 50,
  kOutOfMemory = 51,
  kEraseFailed = 60,
  kBootLoaderNotReached = 70,
  kLoadConfigurationFailed = 71,
  kProgramFailed = 72,
  kMakeValidFailed = 73,
  kReadMemoryFailed = 74,
  kSaveFileFailed = 75,
  kClearFailed = 76,
  kChecksumDiffers = 77,
  kBlankCheckFailed = 78,
  kLoadFirmwareFailed = 79,
  kCommandNotSupported = 80,
  kRegistryFailed = 90,
  kBroadcastTimerFailed = 100,
  kBootInfoUnreadable = 101,
  kNoValidData = 102,
};

constexpr int ErrorNumber(QorError code) {
  return static_cast<int>(code);
}
