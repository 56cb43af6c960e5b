// The real library (CQorcomLibrary) with a hook that runs before each call,
// named as the method: a test records the calls in its timeline, or acts on
// the remote between two of them (unplugs it before the battery query).
#pragma once

#include <functional>
#include <string>

#include "updater/qorcom/CQorcomLibrary.h"

class CObservedLibrary : public IUpdateLibrary {
 public:
  // Runs on the calling thread (the worker's for the flash operations); not
  // for GetJobName, GetProgress and GetLastError, which the timer calls
  // while an operation runs.
  std::function<void(const std::string& call)> before;

  bool GetBootInformation(std::string& text, int port, int type) override {
    Before("GetBootInformation");
    return m_real.GetBootInformation(text, port, type);
  }
  bool GetProductInformation(std::string& text, int port, int type) override {
    Before("GetProductInformation");
    return m_real.GetProductInformation(text, port, type);
  }
  bool GetApplicationInformation(std::string& text, int port, int type) override {
    Before("GetApplicationInformation");
    return m_real.GetApplicationInformation(text, port, type);
  }
  bool GetCFinformation(std::string& text, int port, int type) override {
    Before("GetCFinformation");
    return m_real.GetCFinformation(text, port, type);
  }
  int GetBatteryLevel(int port, int type) override {
    Before("GetBatteryLevel");
    return m_real.GetBatteryLevel(port, type);
  }
  std::string GetLastError(int type) override { return m_real.GetLastError(type); }
  bool GetBootInformationFromBOOT(std::string& text, int port, int type) override {
    Before("GetBootInformationFromBOOT");
    return m_real.GetBootInformationFromBOOT(text, port, type);
  }
  bool DownloadMOT(const std::string& path, int port, int type) override {
    Before("DownloadMOT");
    return m_real.DownloadMOT(path, port, type);
  }
  bool DownloadCFbyUpdater(const std::string& path, int port, int type) override {
    Before("DownloadCFbyUpdater");
    return m_real.DownloadCFbyUpdater(path, port, type);
  }
  bool RepairMOT(const std::string& path, int port, int type) override {
    Before("RepairMOT");
    return m_real.RepairMOT(path, port, type);
  }
  bool RepairCF(const std::string& path, int port, int type) override {
    Before("RepairCF");
    return m_real.RepairCF(path, port, type);
  }
  bool RebootUsingBoot(int port, int type) override {
    Before("RebootUsingBoot");
    return m_real.RebootUsingBoot(port, type);
  }
  bool WaitForMessage(std::string& text, int port, int type, unsigned timeoutMs) override {
    Before("WaitForMessage");
    return m_real.WaitForMessage(text, port, type, timeoutMs);
  }
  std::string GetJobName(int type) override { return m_real.GetJobName(type); }
  int GetProgress(int type) override { return m_real.GetProgress(type); }

 private:
  void Before(const std::string& call) {
    if (before) before(call);
  }

  CQorcomLibrary m_real;
};
