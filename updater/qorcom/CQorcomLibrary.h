// The update workflow's library calls on libqorcom.so: the generic Tavix_
// exports of qorcom.h, called as any user of the library calls them.
#pragma once

#include "updater/workflow/IUpdateLibrary.h"

// Each override calls the Tavix_ function of the same name with its arguments unchanged. The only
// addition is the -1 index, which the four Get...Information calls put in front.
class CQorcomLibrary : public IUpdateLibrary {
 public:
  // The text calls return false on failure and then leave `text` untouched.
  bool GetBootInformation(std::string& text, int port, int type) override;
  bool GetProductInformation(std::string& text, int port, int type) override;
  bool GetApplicationInformation(std::string& text, int port, int type) override;
  bool GetCFinformation(std::string& text, int port, int type) override;
  int GetBatteryLevel(int port, int type) override;
  // Returns the library's text for `type`, or an empty string when it wrote none; it does not
  // report whether the call succeeded.
  std::string GetLastError(int type) override;
  bool GetBootInformationFromBOOT(std::string& text, int port, int type) override;
  bool DownloadMOT(const std::string& path, int port, int type) override;
  bool DownloadCFbyUpdater(const std::string& path, int port, int type) override;
  bool RepairMOT(const std::string& path, int port, int type) override;
  bool RepairCF(const std::string& path, int port, int type) override;
  bool RebootUsingBoot(int port, int type) override;
  bool WaitForMessage(std::string& text, int port, int type, unsigned timeoutMs) override;
  std::string GetJobName(int type) override;
  int GetProgress(int type) override;
};
