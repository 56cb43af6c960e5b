// One configuration or firmware transfer of a device object: the file, the
// link and the flasher it works with, the steps that the transfers are built
// from, and the clean-up.
//
// Every step records its error code when it fails and returns false. A
// transfer is a list of steps run in order that stops at the first failure.
// However far it got, the destructor cleans up in this order: when this
// transfer opened or used the flasher, the normal checksum variant is
// selected again, the memory image emptied and the flasher closed (a
// boot-loader link that another call left open stays open); the file is
// closed; the link is closed again when this transfer opened it (that last
// close is not checked).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "library/device/CRemoteDevice.h"
#include "library/flash/CFlasher.h"
#include "library/state/ErrorCode.h"
#include "platform/UniqueFd.h"

class CTransfer {
 public:
  // The steps, by the names the transfer table gives them.
  enum class Step {
    kArg,    // empty path -> 21; port < 1 -> 13
    kLnk,    // open the link (port, the command link's time-out and rate) -> 10; wake the remote (result
             // ignored)
    kFil,    // open the file to write into the remote, read-only -> 20 (also for anything but a
             // regular file); an empty file -> 22 (it would clear and write nothing)
    kNew,    // create the file, empty -> 20
    kGcf,    // "GCFI", up to 5 sends until a reply -> 30; split it into fields -> 40
    kSiz,    // field 8 empty -> 41; the file must be shorter than field 8 -> 50
    kDlc,    // SendDLCF -> 60
    kBot,    // "BOOT" -> 30; its acknowledgement -> 31
    kUlc,    // "ULCF" -> 30; its acknowledgement -> 31
    kCls,    // close the link -> 11
    kWai,    // the model's wait before the boot loader is opened
    kFop,    // open the flasher on the port (boot baud rate, device type) -> 70
    kUse,    // work on the boot-loader link left open by an earlier call -> 70 when none runs
    kLcf,    // load the file at the device's configuration base address -> 71
    kLmt,    // load the file as S-records or Intel hex -> 79
    kLps,    // load the file at the program start -> 79
    kFit,    // the firmware image holds data and lies inside the boot loader's program area
             // (region 0), when it reported one -> 79: nothing is cleared for an image that
             // cannot be written whole
    kClr,    // the model's clear -> 76
    kPrg,    // program -> 72
    kChk,    // the target's checksum against the image's -> 77
    kVal,    // validate -> 73
    kValFs,  // validate, then the model's FinishSegment("CF") -> 73
    kRsz,    // read-back size: field 10 + 1 when the reply has more than 10 fields, else field 8;
             // below 1 ends the transfer without a code
    kRdm,    // read the size back from the device's configuration base -> 74; write it into the file -> 75
  };

  CTransfer(CRemoteDevice& device, std::string path, int port);
  ~CTransfer();
  CTransfer(const CTransfer&) = delete;
  CTransfer& operator=(const CTransfer&) = delete;

  // Runs `steps` in order; true only when the last one succeeded.
  bool Run(std::span<const Step> steps);
  bool Run(std::initializer_list<Step> steps) {
    return Run(std::span<const Step>(steps.begin(), steps.size()));
  }
  bool RunStep(Step step);

  // Records `code` and returns false; the shape of every failing step.
  static bool Fail(QorError code);
  // `ok`, or Fail(code).
  static bool Check(bool ok, QorError code) { return ok || Fail(code); }

  // Building blocks of the steps, for the models' own sequences.
  bool CheckPath();  // empty path -> 21
  bool CheckPort();  // port < 1 -> 13
  bool OpenLink();
  // Opens the file read-only -> 20. Only a regular file is taken: a folder
  // holds no bytes, a device or a pipe no length, and a pipe without a
  // writer would block the open for ever.
  bool OpenFile();
  // OpenFile for a file whose bytes go into the remote; an empty one -> 22.
  bool OpenFileToWrite();
  // Creates the file, empty -> 20; a pipe without a reader fails instead of
  // blocking.
  bool CreateEmptyFile();
  bool CloseLink();
  // Opens the flasher on `port` as the device does (its boot baud rate and
  // flash link), waiting up to `waitMs` for the boot loader -> 70.
  bool OpenFlasher(int port, std::uint32_t waitMs = CFlasher::kBootWaitMs);
  // Loads the open file at `address`. An address the flasher cannot take as
  // a place for raw bytes (above 0x7FFFFFFF: it would read the file as
  // records) fails. Records nothing.
  bool LoadFileAt(std::int64_t address);
  // Clears [first, end). An empty or reversed range fails without asking
  // the boot loader: a wrapped length would erase far more than meant.
  // Records nothing.
  bool ClearRange(std::int64_t first, std::int64_t end);
  // Reads `length` bytes from `address` into the memory image -> 74 (a range
  // that runs past the end of the address space is not asked for) and
  // writes them into the file at the path -> 75. A file that cannot be
  // written whole is left empty, never half written.
  bool ReadBack(std::int64_t length, std::uint32_t address);
  // The reflected CRC-16 for the image checksum until EndFlashWork.
  void UseReflectedChecksum();
  // The flasher's part of the clean-up, now.
  void EndFlashWork();

  CFlasher& Flasher() { return m_flasher; }
  int File() const { return m_file.Get(); }
  // The number of bytes the opened file holds.
  std::int64_t FileLength() const { return m_fileLength; }
  int PortNumber() const { return m_portNumber; }
  void SetReadLength(std::int64_t length) { m_readLength = length; }

 private:
  CRemoteDevice& m_device;
  CCommPort& m_link;
  const std::string m_path;
  const int m_portNumber;
  CFlasher m_flasher;
  UniqueFd m_file;
  std::int64_t m_fileLength = 0;
  std::int64_t m_readLength = 0;
  bool m_linkOpened = false;
  bool m_flasherUsed = false;
  bool m_reflected = false;
};
