// The generic family: each function forwards to the model family that its
// device type's row of the model table names (any other number: Ostra).
#include "library/api/CQorComApp.h"
#include "library/api/GenericOperations.h"
#include "library/device/DeviceModels.h"
#include "qorcom.h"

// Expands to a switch on DeviceModelFor(type).family, so a variable named type must be in scope.
// Each listed family returns its own prefixed export. kOstra breaks out, and any value outside the
// listed cases also falls through to the final Ostra_ call. The last statement has no semicolon,
// so the use site supplies it. For example, with a Pellam row, QOR_DISPATCH(GetProgress) becomes
// return Pellam_GetProgress().
#define QOR_DISPATCH(operation, ...)          \
  switch (DeviceModelFor(type).family) {      \
    case QorFamily::kSalvi:                   \
      return Salvi_##operation(__VA_ARGS__);  \
    case QorFamily::kVesko:                   \
      return Vesko_##operation(__VA_ARGS__);  \
    case QorFamily::kPirel:                   \
      return Pirel_##operation(__VA_ARGS__);  \
    case QorFamily::kOstrel:                  \
      return Ostrel_##operation(__VA_ARGS__); \
    case QorFamily::kPellam:                  \
      return Pellam_##operation(__VA_ARGS__); \
    case QorFamily::kKetrin:                  \
      return Ketrin_##operation(__VA_ARGS__); \
    case QorFamily::kOstra:                   \
      break;                                  \
  }                                           \
  return Ostra_##operation(__VA_ARGS__)

extern "C" {

// Returning a void call from a void function is valid C++, so GetLastError and GetJobName can
// share the same dispatch.
QORCOM_API void Tavix_GetLastError(char* text, int type) {
  QOR_DISPATCH(GetLastError, text);
}
QORCOM_API void Tavix_GetJobName(char* name, int type) {
  QOR_DISPATCH(GetJobName, name);
}
QORCOM_API int Tavix_GetProgress(int type) {
  QOR_DISPATCH(GetProgress);
}
// ignored is passed on to the family export, which then drops it.
QORCOM_API bool Tavix_GetProductInformation(int ignored, char* buffer, int port, int type) {
  QOR_DISPATCH(GetProductInformation, ignored, buffer, port);
}
QORCOM_API bool Tavix_GetBootInformation(int ignored, char* buffer, int port, int type) {
  QOR_DISPATCH(GetBootInformation, ignored, buffer, port);
}
QORCOM_API bool Tavix_GetApplicationInformation(int ignored, char* buffer, int port, int type) {
  QOR_DISPATCH(GetApplicationInformation, ignored, buffer, port);
}
QORCOM_API bool Tavix_GetCFinformation(int index, char* buffer, int port, int type) {
  QOR_DISPATCH(GetCFinformation, index, buffer, port);
}
QORCOM_API int Tavix_GetBatteryLevel(int port, int type) {
  QOR_DISPATCH(GetBatteryLevel, port);
}
// Dispatches to the family's SendCommand, so the fixed command timeout applies.
// Tavix_SendCommandEx forwards timeoutMs instead.
QORCOM_API bool Tavix_SendCommand(const char* command, char waitForReply, char* buffer, int port, int type) {
  QOR_DISPATCH(SendCommand, command, waitForReply, buffer, port);
}
QORCOM_API bool Tavix_SendCommandEx(const char* command, char waitForReply, char* buffer, int port,
                                    int timeoutMs, int type) {
  QOR_DISPATCH(SendCommandEx, command, waitForReply, buffer, port, timeoutMs);
}
QORCOM_API bool Tavix_SendIRCode(unsigned p1, unsigned p2, unsigned p3, int length, const void* data,
                                 int port, int type) {
  QOR_DISPATCH(SendIRCode, p1, p2, p3, length, data, port);
}
QORCOM_API bool Tavix_StopIRCode(int port, int type) {
  QOR_DISPATCH(StopIRCode, port);
}
QORCOM_API bool Tavix_GetBootInformationFromBOOT(char* buffer, int port, int type) {
  QOR_DISPATCH(GetBootInformationFromBOOT, buffer, port);
}
// The catch-boot of the model's boot entry: every serial model reaches
// Ostra's.
QORCOM_API bool Tavix_CatchBoot(int port, int type) {
  // Switches on bootEntry rather than family, so a model can catch boot through another family's
  // routine. Any entry not listed, kOstra included, reaches Ostra_CatchBoot.
  switch (DeviceModelFor(type).bootEntry) {
    case QorFamily::kPirel:
      return Pirel_CatchBoot(port);
    case QorFamily::kPellam:
      return Pellam_CatchBoot(port);
    case QorFamily::kKetrin:
      return Ketrin_CatchBoot(port);
    case QorFamily::kOstrel:
      return Ostrel_CatchBoot(port);
    default:
      return Ostra_CatchBoot(port);
  }
}
QORCOM_API bool Tavix_LearnIRCode(bool modeB, void* buffer, int* size, int port, int type) {
  QOR_DISPATCH(LearnIRCode, modeB, buffer, size, port);
}

// The configuration transfers keep their type for Pirel's, so that type 5
// reaches a type-5 Pirel device.
QORCOM_API bool Tavix_DownloadCF(const char* path, int port, int type) {
  // The subtype is stored before dispatching and whichever family is chosen, because
  // Pirel_DownloadCF reads it back through theApp().PirelSubtype(). Nothing here clears the value
  // afterwards.
  theApp().SetPirelSubtype(type);
  QOR_DISPATCH(DownloadCF, path, port);
}
QORCOM_API bool Tavix_UploadCF(const char* path, int port, int type) {
  // Stored first for the same reason, since Pirel_UploadCF reads the subtype back.
  theApp().SetPirelSubtype(type);
  QOR_DISPATCH(UploadCF, path, port);
}
QORCOM_API bool Tavix_UploadCFext(const char* path, int port, int type) {
  // Pirel_UploadCFext is the one ext transfer that reads the stored subtype.
  theApp().SetPirelSubtype(type);
  QOR_DISPATCH(UploadCFext, path, port);
}
// The remaining transfers store no subtype, so Pirel's versions of them run without one.
QORCOM_API bool Tavix_DownloadCF_NoAPPErase(const char* path, int port, int type) {
  QOR_DISPATCH(DownloadCF_NoAPPErase, path, port);
}
QORCOM_API bool Tavix_RepairCF(const char* path, int port, int type) {
  QOR_DISPATCH(RepairCF, path, port);
}
QORCOM_API bool Tavix_DownloadMOT(const char* path, int port, int type) {
  QOR_DISPATCH(DownloadMOT, path, port);
}
QORCOM_API bool Tavix_DownloadMOTCF(const char* path, int port, int type) {
  QOR_DISPATCH(DownloadMOTCF, path, port);
}
QORCOM_API bool Tavix_RepairMOT(const char* path, int port, int type) {
  QOR_DISPATCH(RepairMOT, path, port);
}
QORCOM_API bool Tavix_RepairMOTCF(const char* path, int port, int type) {
  QOR_DISPATCH(RepairMOTCF, path, port);
}
QORCOM_API bool Tavix_DownloadCFext(const char* path, int port, int type) {
  QOR_DISPATCH(DownloadCFext, path, port);
}
QORCOM_API bool Tavix_DownloadMOText(const char* path, int port, int type) {
  QOR_DISPATCH(DownloadMOText, path, port);
}

// The generic family's own operations: no family counterpart.
QORCOM_API bool Tavix_InitCom(int port, int type) {
  // These operations pass type straight to the GenericOperations routines rather than picking a
  // family through QOR_DISPATCH.
  return InitCom(port, type);
}
QORCOM_API bool Tavix_DownloadCFbyUpdater(const char* path, int port, int type) {
  return DownloadCFbyUpdater(path, port, type);
}
// cfBase, and length in UploadMisc below, are forwarded unchanged.
QORCOM_API bool Tavix_DownloadMisc(const char* path, int port, int type, unsigned cfBase) {
  return DownloadMisc(path, port, type, cfBase);
}
QORCOM_API bool Tavix_UploadMisc(const char* path, int port, int type, unsigned cfBase, unsigned length) {
  return UploadMisc(path, port, type, cfBase, length);
}
QORCOM_API bool Tavix_RebootUsingBoot(int port, int type) {
  return RebootUsingBoot(port, type);
}
// The timeout here is unsigned, whereas SendCommandEx takes an int.
QORCOM_API bool Tavix_WaitForMessage(char* buffer, int port, int type, unsigned timeoutMs) {
  return WaitForMessage(buffer, port, type, timeoutMs);
}

}  // extern "C"
