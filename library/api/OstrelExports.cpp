// The exports of the Ostrel family. Written by scripts/family-exports.py
// from qorcom.h; change the script or the header, then run it again.
// clang-format off
#include "library/api/CQorComApp.h"
#include "library/api/ConnectionExports.h"
#include "library/api/FamilyOperations.h"
#include "library/device/COstrelDevice.h"
#include "qorcom.h"

extern "C" {

// No port is given, so the error text is selected by the COstrelDevice type alone. The caller
// passes no length and must supply a buffer large enough for the helper's text.
QORCOM_API void Ostrel_GetLastError(char* text) {
  FamilyGetLastError<COstrelDevice>(text);
}
QORCOM_API void Ostrel_GetJobName(char* name) {
  FamilyGetJobName<COstrelDevice>(name);
}
// Progress is keyed only by the family type, the same as the job name above.
QORCOM_API int Ostrel_GetProgress() {
  return FamilyGetProgress<COstrelDevice>();
}
QORCOM_API bool Ostrel_GetProductInformation(int /*ignored*/, char* buffer, int port) {
  return FamilyGetProductInformation<COstrelDevice>(buffer, port);
}
// The first int is accepted and discarded, which keeps the signature shared with the other
// information queries.
QORCOM_API bool Ostrel_GetBootInformation(int /*ignored*/, char* buffer, int port) {
  return FamilyGetBootInformation<COstrelDevice>(buffer, port);
}
QORCOM_API bool Ostrel_GetApplicationInformation(int /*ignored*/, char* buffer, int port) {
  return FamilyGetApplicationInformation<COstrelDevice>(buffer, port);
}
// Here the first argument is meaningful: it is passed on as the index, while the three queries
// above drop theirs.
QORCOM_API bool Ostrel_GetCFinformation(int index, char* buffer, int port) {
  return FamilyGetCFinformation<COstrelDevice>(index, buffer, port);
}
QORCOM_API int Ostrel_GetBatteryLevel(int port) {
  return FamilyGetBatteryLevel<COstrelDevice>(port);
}
QORCOM_API bool Ostrel_SendCommand(const char* command, char waitForReply, char* buffer, int port) {
  return FamilySendCommand<COstrelDevice>(command, waitForReply, buffer, port, CCommPort::kCommandTimeoutMs);
}
// The caller's timeoutMs replaces the fixed CCommPort::kCommandTimeoutMs that SendCommand above
// uses. The rest of the call is identical.
QORCOM_API bool Ostrel_SendCommandEx(const char* command, char waitForReply, char* buffer, int port, int timeoutMs) {
  return FamilySendCommand<COstrelDevice>(command, waitForReply, buffer, port, timeoutMs);
}
QORCOM_API bool Ostrel_SendIRCode(unsigned p1, unsigned p2, unsigned p3, int length, const void* data, int port) {
  return FamilySendIRCode<COstrelDevice>(p1, p2, p3, length, data, port);
}
QORCOM_API bool Ostrel_StopIRCode(int port) {
  return FamilyStopIRCode<COstrelDevice>(port);
}
// buffer and size go to the helper as given, so any length it reports lands in the caller's int.
QORCOM_API bool Ostrel_LearnIRCode(bool modeB, void* buffer, int* size, int port) {
  return FamilyLearnIRCode<COstrelDevice>(modeB, buffer, size, port);
}
QORCOM_API bool Ostrel_GetBootInformationFromBOOT(char* buffer, int port) {
  return FamilyGetBootInformationFromBOOT<COstrelDevice>(buffer, port);
}
// Only the port is forwarded. Tavix_CatchBoot reaches this export when a model's boot entry is
// kOstrel.
QORCOM_API bool Ostrel_CatchBoot(int port) {
  return FamilyCatchBoot<COstrelDevice>(port);
}
QORCOM_API bool Ostrel_DownloadCF(const char* path, int port) {
  return FamilyTransfer<COstrelDevice>(&CRemoteDevice::DownloadCF, path, port);
}
// The no-erase download is just another member pointer on the same FamilyTransfer path, so nothing
// in this export chooses the erase behaviour.
QORCOM_API bool Ostrel_DownloadCF_NoAPPErase(const char* path, int port) {
  return FamilyTransfer<COstrelDevice>(&CRemoteDevice::DownloadCF_NoAPPErase, path, port);
}
QORCOM_API bool Ostrel_RepairCF(const char* path, int port) {
  return FamilyTransfer<COstrelDevice>(&CRemoteDevice::RepairCF, path, port);
}
QORCOM_API bool Ostrel_DownloadMOT(const char* path, int port) {
  return FamilyTransfer<COstrelDevice>(&CRemoteDevice::DownloadMOT, path, port);
}
QORCOM_API bool Ostrel_DownloadMOTCF(const char* path, int port) {
  return FamilyTransfer<COstrelDevice>(&CRemoteDevice::DownloadMOTCF, path, port);
}
QORCOM_API bool Ostrel_RepairMOT(const char* path, int port) {
  return FamilyTransfer<COstrelDevice>(&CRemoteDevice::RepairMOT, path, port);
}
QORCOM_API bool Ostrel_RepairMOTCF(const char* path, int port) {
  return FamilyTransfer<COstrelDevice>(&CRemoteDevice::RepairMOTCF, path, port);
}
QORCOM_API bool Ostrel_UploadCF(const char* path, int port) {
  return FamilyTransfer<COstrelDevice>(&CRemoteDevice::UploadCF, path, port);
}
// The three ext exports pair FamilyTransferExt with the same DownloadCF, DownloadMOT and UploadCF
// members that the plain transfers use.
QORCOM_API bool Ostrel_DownloadCFext(const char* path, int port) {
  return FamilyTransferExt<COstrelDevice>(&CRemoteDevice::DownloadCF, path, port);
}
QORCOM_API bool Ostrel_DownloadMOText(const char* path, int port) {
  return FamilyTransferExt<COstrelDevice>(&CRemoteDevice::DownloadMOT, path, port);
}
QORCOM_API bool Ostrel_UploadCFext(const char* path, int port) {
  return FamilyTransferExt<COstrelDevice>(&CRemoteDevice::UploadCF, path, port);
}

}  // extern "C"
