// The exports of the Vesko family. Written by scripts/family-exports.py
// from qorcom.h; change the script or the header, then run it again.
// clang-format off
#include "library/api/CQorComApp.h"
#include "library/api/ConnectionExports.h"
#include "library/api/FamilyOperations.h"
#include "library/device/CVeskoDevice.h"
#include "qorcom.h"

extern "C" {

// No port is passed, so the CVeskoDevice type alone selects the error text. The caller's buffer
// has no size and must fit what the helper writes.
QORCOM_API void Vesko_GetLastError(char* text) {
  FamilyGetLastError<CVeskoDevice>(text);
}
QORCOM_API void Vesko_GetJobName(char* name) {
  FamilyGetJobName<CVeskoDevice>(name);
}
// Progress, like the job name, is selected only by the family type.
QORCOM_API int Vesko_GetProgress() {
  return FamilyGetProgress<CVeskoDevice>();
}
// The leading int is discarded, and the helper sees only buffer and port.
QORCOM_API bool Vesko_GetProductInformation(int /*ignored*/, char* buffer, int port) {
  return FamilyGetProductInformation<CVeskoDevice>(buffer, port);
}
QORCOM_API bool Vesko_GetBootInformation(int /*ignored*/, char* buffer, int port) {
  return FamilyGetBootInformation<CVeskoDevice>(buffer, port);
}
QORCOM_API bool Vesko_GetApplicationInformation(int /*ignored*/, char* buffer, int port) {
  return FamilyGetApplicationInformation<CVeskoDevice>(buffer, port);
}
// The first argument is the one that survives here, forwarded as the index.
QORCOM_API bool Vesko_GetCFinformation(int index, char* buffer, int port) {
  return FamilyGetCFinformation<CVeskoDevice>(index, buffer, port);
}
QORCOM_API int Vesko_GetBatteryLevel(int port) {
  return FamilyGetBatteryLevel<CVeskoDevice>(port);
}
QORCOM_API bool Vesko_SendCommand(const char* command, char waitForReply, char* buffer, int port) {
  return FamilySendCommand<CVeskoDevice>(command, waitForReply, buffer, port, CCommPort::kCommandTimeoutMs);
}
// Identical to SendCommand above except that the caller's timeoutMs replaces
// CCommPort::kCommandTimeoutMs.
QORCOM_API bool Vesko_SendCommandEx(const char* command, char waitForReply, char* buffer, int port, int timeoutMs) {
  return FamilySendCommand<CVeskoDevice>(command, waitForReply, buffer, port, timeoutMs);
}
// The IR parameters and data are forwarded untouched, and their meaning lies in the helper.
QORCOM_API bool Vesko_SendIRCode(unsigned p1, unsigned p2, unsigned p3, int length, const void* data, int port) {
  return FamilySendIRCode<CVeskoDevice>(p1, p2, p3, length, data, port);
}
QORCOM_API bool Vesko_StopIRCode(int port) {
  return FamilyStopIRCode<CVeskoDevice>(port);
}
// size is passed on as the caller's pointer, so whatever the helper does to it happens to the
// caller's int.
QORCOM_API bool Vesko_LearnIRCode(bool modeB, void* buffer, int* size, int port) {
  return FamilyLearnIRCode<CVeskoDevice>(modeB, buffer, size, port);
}
QORCOM_API bool Vesko_GetBootInformationFromBOOT(char* buffer, int port) {
  return FamilyGetBootInformationFromBOOT<CVeskoDevice>(buffer, port);
}
// Every transfer sends a CRemoteDevice member pointer through FamilyTransfer. Only the named
// member changes from export to export.
QORCOM_API bool Vesko_DownloadCF(const char* path, int port) {
  return FamilyTransfer<CVeskoDevice>(&CRemoteDevice::DownloadCF, path, port);
}
QORCOM_API bool Vesko_DownloadCF_NoAPPErase(const char* path, int port) {
  return FamilyTransfer<CVeskoDevice>(&CRemoteDevice::DownloadCF_NoAPPErase, path, port);
}
QORCOM_API bool Vesko_RepairCF(const char* path, int port) {
  return FamilyTransfer<CVeskoDevice>(&CRemoteDevice::RepairCF, path, port);
}
QORCOM_API bool Vesko_DownloadMOT(const char* path, int port) {
  return FamilyTransfer<CVeskoDevice>(&CRemoteDevice::DownloadMOT, path, port);
}
QORCOM_API bool Vesko_DownloadMOTCF(const char* path, int port) {
  return FamilyTransfer<CVeskoDevice>(&CRemoteDevice::DownloadMOTCF, path, port);
}
QORCOM_API bool Vesko_RepairMOT(const char* path, int port) {
  return FamilyTransfer<CVeskoDevice>(&CRemoteDevice::RepairMOT, path, port);
}
QORCOM_API bool Vesko_RepairMOTCF(const char* path, int port) {
  return FamilyTransfer<CVeskoDevice>(&CRemoteDevice::RepairMOTCF, path, port);
}
QORCOM_API bool Vesko_UploadCF(const char* path, int port) {
  return FamilyTransfer<CVeskoDevice>(&CRemoteDevice::UploadCF, path, port);
}
// The ext exports run the plain DownloadCF, DownloadMOT and UploadCF members through
// FamilyTransferExt.
QORCOM_API bool Vesko_DownloadCFext(const char* path, int port) {
  return FamilyTransferExt<CVeskoDevice>(&CRemoteDevice::DownloadCF, path, port);
}
QORCOM_API bool Vesko_DownloadMOText(const char* path, int port) {
  return FamilyTransferExt<CVeskoDevice>(&CRemoteDevice::DownloadMOT, path, port);
}
QORCOM_API bool Vesko_UploadCFext(const char* path, int port) {
  return FamilyTransferExt<CVeskoDevice>(&CRemoteDevice::UploadCF, path, port);
}

}  // extern "C"
