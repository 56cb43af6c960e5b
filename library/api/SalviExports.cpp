// The exports of the Salvi family. Written by scripts/family-exports.py
// from qorcom.h; change the script or the header, then run it again.
// clang-format off
#include "library/api/CQorComApp.h"
#include "library/api/ConnectionExports.h"
#include "library/api/FamilyOperations.h"
#include "library/device/CSalviDevice.h"
#include "qorcom.h"

extern "C" {

// The error text depends only on the CSalviDevice type, because no port is passed. The caller must
// size the buffer for whatever the helper writes.
QORCOM_API void Salvi_GetLastError(char* text) {
  FamilyGetLastError<CSalviDevice>(text);
}
QORCOM_API void Salvi_GetJobName(char* name) {
  FamilyGetJobName<CSalviDevice>(name);
}
// Without a port, progress is chosen only by the family type.
QORCOM_API int Salvi_GetProgress() {
  return FamilyGetProgress<CSalviDevice>();
}
// The first int is accepted and dropped. The boot and application queries below drop theirs in the
// same way.
QORCOM_API bool Salvi_GetProductInformation(int /*ignored*/, char* buffer, int port) {
  return FamilyGetProductInformation<CSalviDevice>(buffer, port);
}
QORCOM_API bool Salvi_GetBootInformation(int /*ignored*/, char* buffer, int port) {
  return FamilyGetBootInformation<CSalviDevice>(buffer, port);
}
QORCOM_API bool Salvi_GetApplicationInformation(int /*ignored*/, char* buffer, int port) {
  return FamilyGetApplicationInformation<CSalviDevice>(buffer, port);
}
// Keeps its first argument and forwards it as the index, unlike the queries above.
QORCOM_API bool Salvi_GetCFinformation(int index, char* buffer, int port) {
  return FamilyGetCFinformation<CSalviDevice>(index, buffer, port);
}
QORCOM_API int Salvi_GetBatteryLevel(int port) {
  return FamilyGetBatteryLevel<CSalviDevice>(port);
}
// Uses the fixed CCommPort::kCommandTimeoutMs. SendCommandEx below is the same call with the
// caller's timeoutMs.
QORCOM_API bool Salvi_SendCommand(const char* command, char waitForReply, char* buffer, int port) {
  return FamilySendCommand<CSalviDevice>(command, waitForReply, buffer, port, CCommPort::kCommandTimeoutMs);
}
QORCOM_API bool Salvi_SendCommandEx(const char* command, char waitForReply, char* buffer, int port, int timeoutMs) {
  return FamilySendCommand<CSalviDevice>(command, waitForReply, buffer, port, timeoutMs);
}
// The three unsigned values, the length and the data pointer pass to the helper unchanged.
QORCOM_API bool Salvi_SendIRCode(unsigned p1, unsigned p2, unsigned p3, int length, const void* data, int port) {
  return FamilySendIRCode<CSalviDevice>(p1, p2, p3, length, data, port);
}
QORCOM_API bool Salvi_StopIRCode(int port) {
  return FamilyStopIRCode<CSalviDevice>(port);
}
QORCOM_API bool Salvi_LearnIRCode(bool modeB, void* buffer, int* size, int port) {
  return FamilyLearnIRCode<CSalviDevice>(modeB, buffer, size, port);
}
// Has no leading ignored int, unlike GetBootInformation, so only buffer and port appear in its
// signature.
QORCOM_API bool Salvi_GetBootInformationFromBOOT(char* buffer, int port) {
  return FamilyGetBootInformationFromBOOT<CSalviDevice>(buffer, port);
}
// Each transfer passes a CRemoteDevice member pointer to FamilyTransfer. The exports differ only
// in which member is named.
QORCOM_API bool Salvi_DownloadCF(const char* path, int port) {
  return FamilyTransfer<CSalviDevice>(&CRemoteDevice::DownloadCF, path, port);
}
QORCOM_API bool Salvi_DownloadCF_NoAPPErase(const char* path, int port) {
  return FamilyTransfer<CSalviDevice>(&CRemoteDevice::DownloadCF_NoAPPErase, path, port);
}
QORCOM_API bool Salvi_RepairCF(const char* path, int port) {
  return FamilyTransfer<CSalviDevice>(&CRemoteDevice::RepairCF, path, port);
}
QORCOM_API bool Salvi_DownloadMOT(const char* path, int port) {
  return FamilyTransfer<CSalviDevice>(&CRemoteDevice::DownloadMOT, path, port);
}
QORCOM_API bool Salvi_DownloadMOTCF(const char* path, int port) {
  return FamilyTransfer<CSalviDevice>(&CRemoteDevice::DownloadMOTCF, path, port);
}
QORCOM_API bool Salvi_RepairMOT(const char* path, int port) {
  return FamilyTransfer<CSalviDevice>(&CRemoteDevice::RepairMOT, path, port);
}
QORCOM_API bool Salvi_RepairMOTCF(const char* path, int port) {
  return FamilyTransfer<CSalviDevice>(&CRemoteDevice::RepairMOTCF, path, port);
}
QORCOM_API bool Salvi_UploadCF(const char* path, int port) {
  return FamilyTransfer<CSalviDevice>(&CRemoteDevice::UploadCF, path, port);
}
// The ext exports pair FamilyTransferExt with the same three members the plain DownloadCF,
// DownloadMOT and UploadCF use.
QORCOM_API bool Salvi_DownloadCFext(const char* path, int port) {
  return FamilyTransferExt<CSalviDevice>(&CRemoteDevice::DownloadCF, path, port);
}
QORCOM_API bool Salvi_DownloadMOText(const char* path, int port) {
  return FamilyTransferExt<CSalviDevice>(&CRemoteDevice::DownloadMOT, path, port);
}
QORCOM_API bool Salvi_UploadCFext(const char* path, int port) {
  return FamilyTransferExt<CSalviDevice>(&CRemoteDevice::UploadCF, path, port);
}

}  // extern "C"
