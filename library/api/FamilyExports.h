// The exports every model family offers, defined once for a family prefix
// and its device class.
#pragma once

#include "library/api/FamilyOperations.h"
#include "qorcom.h"

// Pastes prefix directly before each operation name, so a prefix of Ketrin_ gives
// Ketrin_GetLastError. Each export is an extern "C" function that forwards to the FamilyOperations
// template instantiated for Device. The unnamed first int of the three information exports is
// accepted and discarded. SendCommand fixes the time-out at 1000 ms, while SendCommandEx passes
// the caller's. CatchBoot and the file transfers come from the two macros below, so a family that
// offers them must expand those as well, each only once, or the names are defined twice.
#define QOR_DEFINE_FAMILY_EXPORTS(prefix, Device)                                                           \
  extern "C" QORCOM_API void prefix##GetLastError(char* text) { FamilyGetLastError<Device>(text); }           \
  extern "C" QORCOM_API void prefix##GetJobName(char* name) { FamilyGetJobName<Device>(name); }               \
  extern "C" QORCOM_API int prefix##GetProgress(void) { return FamilyGetProgress<Device>(); }                 \
  extern "C" QORCOM_API bool prefix##GetProductInformation(int, char* buffer, int port) {                     \
    return FamilyGetProductInformation<Device>(buffer, port);                                                 \
  }                                                                                                           \
  extern "C" QORCOM_API bool prefix##GetBootInformation(int, char* buffer, int port) {                        \
    return FamilyGetBootInformation<Device>(buffer, port);                                                    \
  }                                                                                                           \
  extern "C" QORCOM_API bool prefix##GetApplicationInformation(int, char* buffer, int port) {                 \
    return FamilyGetApplicationInformation<Device>(buffer, port);                                             \
  }                                                                                                           \
  extern "C" QORCOM_API bool prefix##GetCFinformation(int index, char* buffer, int port) {                    \
    return FamilyGetCFinformation<Device>(index, buffer, port);                                               \
  }                                                                                                           \
  extern "C" QORCOM_API int prefix##GetBatteryLevel(int port) { return FamilyGetBatteryLevel<Device>(port); } \
  extern "C" QORCOM_API bool prefix##SendCommand(const char* command, char waitForReply, char* buffer,         \
                                                 int port) {                                                  \
    return FamilySendCommand<Device>(command, waitForReply, buffer, port, 1000);                              \
  }                                                                                                           \
  extern "C" QORCOM_API bool prefix##SendCommandEx(const char* command, char waitForReply, char* buffer,       \
                                                   int port, int timeoutMs) {                                 \
    return FamilySendCommand<Device>(command, waitForReply, buffer, port, timeoutMs);                         \
  }                                                                                                           \
  extern "C" QORCOM_API bool prefix##SendIRCode(unsigned p1, unsigned p2, unsigned p3, int length,            \
                                                const void* data, int port) {                                 \
    return FamilySendIRCode<Device>(p1, p2, p3, length, data, port);                                          \
  }                                                                                                           \
  extern "C" QORCOM_API bool prefix##StopIRCode(int port) { return FamilyStopIRCode<Device>(port); }          \
  extern "C" QORCOM_API bool prefix##LearnIRCode(bool modeB, void* buffer, int* size, int port) {             \
    return FamilyLearnIRCode<Device>(modeB, buffer, size, port);                                              \
  }                                                                                                           \
  extern "C" QORCOM_API bool prefix##GetBootInformationFromBOOT(char* buffer, int port) {                     \
    return FamilyGetBootInformationFromBOOT<Device>(buffer, port);                                            \
  }

// CatchBoot, offered by the families whose boot loader a caller may catch.
#define QOR_DEFINE_CATCH_BOOT_EXPORT(prefix, Device) \
  extern "C" QORCOM_API bool prefix##CatchBoot(int port) { return FamilyCatchBoot<Device>(port); }

// The file transfers every model family offers. `configurationType` is the
// device type of DownloadCF, UploadCF and UploadCFext (Pirel: the kept
// subtype; the other families ignore it).
#define QOR_DEFINE_TRANSFER_EXPORTS(prefix, Device, configurationType)                                    \
  extern "C" QORCOM_API bool prefix##DownloadCF(const char* path, int port) {                               \
    return FamilyTransfer<Device>(&CRemoteDevice::DownloadCF, path, port, configurationType);               \
  }                                                                                                         \
  extern "C" QORCOM_API bool prefix##DownloadCF_NoAPPErase(const char* path, int port) {                    \
    return FamilyTransfer<Device>(&CRemoteDevice::DownloadCF_NoAPPErase, path, port);                       \
  }                                                                                                         \
  extern "C" QORCOM_API bool prefix##RepairCF(const char* path, int port) {                                 \
    return FamilyTransfer<Device>(&CRemoteDevice::RepairCF, path, port);                                    \
  }                                                                                                         \
  extern "C" QORCOM_API bool prefix##DownloadMOT(const char* path, int port) {                              \
    return FamilyTransfer<Device>(&CRemoteDevice::DownloadMOT, path, port);                                 \
  }                                                                                                         \
  extern "C" QORCOM_API bool prefix##DownloadMOTCF(const char* path, int port) {                            \
    return FamilyTransfer<Device>(&CRemoteDevice::DownloadMOTCF, path, port);                               \
  }                                                                                                         \
  extern "C" QORCOM_API bool prefix##RepairMOT(const char* path, int port) {                                \
    return FamilyTransfer<Device>(&CRemoteDevice::RepairMOT, path, port);                                   \
  }                                                                                                         \
  extern "C" QORCOM_API bool prefix##RepairMOTCF(const char* path, int port) {                              \
    return FamilyTransfer<Device>(&CRemoteDevice::RepairMOTCF, path, port);                                 \
  }                                                                                                         \
  extern "C" QORCOM_API bool prefix##UploadCF(const char* path, int port) {                                 \
    return FamilyTransfer<Device>(&CRemoteDevice::UploadCF, path, port, configurationType);                 \
  }                                                                                                         \
  extern "C" QORCOM_API bool prefix##DownloadCFext(const char* path, int port) {                            \
    return FamilyTransferExt<Device>(&CRemoteDevice::DownloadCF, path, port);                               \
  }                                                                                                         \
  extern "C" QORCOM_API bool prefix##DownloadMOText(const char* path, int port) {                           \
    return FamilyTransferExt<Device>(&CRemoteDevice::DownloadMOT, path, port);                              \
  }                                                                                                         \
  extern "C" QORCOM_API bool prefix##UploadCFext(const char* path, int port) {                              \
    return FamilyTransferExt<Device>(&CRemoteDevice::UploadCF, path, port, configurationType);              \
  }
