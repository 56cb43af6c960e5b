// The face of the flash module for the device sessions: open the boot
// loader on a port, then run each flash step as one blocking call.
//
// A thin handle: all state lives in the flash module (CHexload) and its
// memory image, so one link and one job queue serve every handle, and a
// handle can be dropped while the link stays open (the destructor does not
// close it). Every step returns true or false; the cause of a failure is the
// module's error text (GetError), which the device sessions turn into their
// own error codes. A job step waits until the job queue is empty; it fails at
// once, and never waits for ever, when no link thread runs to do the work.
#pragma once

#include <cstdint>
#include <string>

#include "library/flash/CHexload.h"

class CFlasher {
 public:
  // How long Open waits for the boot loader's identify reply.
  static constexpr std::uint32_t kBootWaitMs = 3 * 60 * 1000;
  static constexpr const char* kNoLink = "No link to the boot loader is open";
  static constexpr const char* kReadDiffers = "Read data differ from the target's checksum";
  static constexpr int kReadAttempts = 3;

  explicit CFlasher(CHexload& module = Hexload()) : m_module(module) {}
  virtual ~CFlasher() { m_open = false; }
  CFlasher(const CFlasher&) = delete;
  CFlasher& operator=(const CFlasher&) = delete;

  // Opens the flash link of `targetKind` (HEXLOAD_TARGET_..., as the device
  // model's row gives it) on `port` (0: every serial port) at `baud` and waits
  // up to `waitMs` (three minutes unless told) for the boot loader to answer
  // its identify command. False on an open handle, when the link cannot open,
  // when the time is up (the link then stays open and keeps asking), or when
  // a HID remote is gone.
  bool Open(int port, int baud, int targetKind, std::uint32_t waitMs = kBootWaitMs);
  // Closes the link when this handle opened it; leaves "Comunication was
  // canceled" as the module's error text.
  void Close();
  bool IsOpen() const { return m_open; }

  // Loads a file (its descriptor, read from its current position) into the
  // memory image: address < 0 as Intel hex or S-records (the image emptied
  // first), else its raw bytes added from `address` on.
  bool LoadFile(int fd, int address);
  bool LoadHexFile(int fd) { return LoadFile(fd, -1); }
  // Adds `size` bytes at `address` to the image.
  bool LoadData(const void* data, int size, std::uint32_t address);
  // Writes `length` bytes of the image from `address` as a binary file; 0xFF
  // where unmapped.
  bool SaveFile(int fd, int length, std::uint32_t address);

  bool Program();
  bool Validate();
  // The target's checksum over the image's range and region 1, compared with
  // the image checksum.
  bool VerifyChecksum();
  // Reads `length` bytes from `address` into the (emptied) image, then has
  // the boot loader's CRC over the range confirm them (when it has reported
  // ready with a program area); a range that differs is read again, up to
  // kReadAttempts reads, and then fails with kReadDiffers.
  bool ReadMemory(int length, std::uint32_t address);
  bool ClearAll();
  bool ClearFileArea();
  bool ClearArea(std::uint32_t address, int length);
  bool FindSegment(const char* id);
  bool FindSegmentAfter(const char* id);
  bool SetSegmentValid(const char* id);
  bool FindSegmentAfterAddress(std::uint32_t address);
  std::uint32_t GetFoundSegmentAddress() const;
  std::uint32_t GetNextSegmentAddress() const;
  bool Reboot();
  bool GetNextSectorStart(std::uint32_t address, std::uint32_t* start);
  // "ProductID: %s , BootVersion: %d" of the last identify reply, written
  // with its terminating NUL; false (nothing written) when the module holds an
  // error text.
  bool GetBootInfo(char* buffer);

  // Waits until no job is queued.
  void WaitIdle();
  int GetJobCount() const { return m_module.Jobs().Count(); }
  int GetProgress() const { return m_module.Jobs().Progress(); }
  std::string GetJobName() const { return m_module.Jobs().Name(); }
  std::string GetError() const { return m_module.Jobs().Error(); }
  bool HasError() const { return m_module.Jobs().HasError(); }
  void ClearImage();
  // Region 0's start of the last identify reply: where the program goes.
  std::uint32_t GetProgramStart() const { return m_module.Identity().Region(0).start; }
  // Whether the image holds data and all of it lies in the program area
  // (region 0), when the boot loader reported one. Programming sends only
  // the data inside it: an image that reaches outside cannot be written
  // whole, and must be refused before anything is cleared. False with an
  // error text that names both ranges.
  bool ImageInProgramArea();
  // The CRC-16 variant of the image checksum: normal (0) or reflected (1).
  // The module keeps it, so it holds for every handle until changed.
  void UseChecksumVariant0();
  void UseChecksumVariant1();

 private:
  // Runs a queued job to its end: false at once when the job function
  // refused it or no link thread runs, else waits and reports success.
  bool Run(const std::string& queued);
  bool Succeeded() const { return !m_module.Jobs().HasError(); }
  // Whether the target checksum of the last checksum job is the CRC of the
  // image's bytes at {address, length}, in either variant.
  bool ReadBackMatches(std::uint32_t address, std::uint32_t length) const;

  CHexload& m_module;
  bool m_open = false;
};
