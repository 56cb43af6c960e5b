// The communication library as the update workflow uses it: one method for
// each of the fifteen generic exports the updater calls, with the port and
// device type passed on as given. The program's implementation calls
// libqorcom.so (CQorcomLibrary); the tests use a scripted one.
//
// Contract of every implementation:
// - The methods return what the export of the same name returns (true on
//   success; GetBatteryLevel the level or -1; GetProgress 0..100); a text
//   result is the export's whole NUL-terminated text, and is left unchanged
//   when the call fails.
// - Only one of the operations runs at a time, but GetJobName, GetProgress
//   and GetLastError may be called from another thread while one runs (the
//   timer does so while the worker downloads).
// - Nothing throws.
#pragma once

#include <string>

class IUpdateLibrary {
 public:
  virtual ~IUpdateLibrary() = default;

  // Identification by the remote's application firmware ("GBOV", "GPID",
  // "GAPV", the whole "GCFI" reply, "GBLV").
  virtual bool GetBootInformation(std::string& text, int port, int type) = 0;
  virtual bool GetProductInformation(std::string& text, int port, int type) = 0;
  virtual bool GetApplicationInformation(std::string& text, int port, int type) = 0;
  virtual bool GetCFinformation(std::string& text, int port, int type) = 0;
  virtual int GetBatteryLevel(int port, int type) = 0;
  // Text of the library's last recorded error ("No error occurred" when none).
  virtual std::string GetLastError(int type) = 0;

  // Waits for the boot loader's identification: "ProductID: %s , BootVersion: %d".
  // Blocks until the boot loader answers or the library gives up.
  virtual bool GetBootInformationFromBOOT(std::string& text, int port, int type) = 0;

  // The operations that write the remote's flash, or restart it; each blocks
  // for as long as its flash jobs run.
  virtual bool DownloadMOT(const std::string& path, int port, int type) = 0;
  virtual bool DownloadCFbyUpdater(const std::string& path, int port, int type) = 0;
  virtual bool RepairMOT(const std::string& path, int port, int type) = 0;
  virtual bool RepairCF(const std::string& path, int port, int type) = 0;
  virtual bool RebootUsingBoot(int port, int type) = 0;

  // The first text the remote sends within `timeoutMs` (its start-up report).
  virtual bool WaitForMessage(std::string& text, int port, int type, unsigned timeoutMs) = 0;

  // The running flash job's name (empty when none) and progress.
  virtual std::string GetJobName(int type) = 0;
  virtual int GetProgress(int type) = 0;
};
