// The exports of the Ostra family. Written by scripts/family-exports.py
// from qorcom.h; change the script or the header, then run it again.
// clang-format off
#include "library/api/CQorComApp.h"
#include "library/api/ConnectionExports.h"
#include "library/api/FamilyOperations.h"
#include "library/device/COstraDevice.h"
#include "qorcom.h"

extern "C" {

// Takes no port and no buffer size. The text comes from state that the COstraDevice type alone
// selects, so the caller's buffer must hold whatever the family helper writes.
QORCOM_API void Ostra_GetLastError(char* text) {
  FamilyGetLastError<COstraDevice>(text);
}
QORCOM_API void Ostra_GetJobName(char* name) {
  FamilyGetJobName<COstraDevice>(name);
}
// Like the job name above, progress is read with no port, so only the family type decides which
// progress value is returned.
QORCOM_API int Ostra_GetProgress() {
  return FamilyGetProgress<COstraDevice>();
}
// The leading int is part of the exported signature but is dropped here. Only buffer and port
// reach the helper, and the boot and application queries below do the same.
QORCOM_API bool Ostra_GetProductInformation(int /*ignored*/, char* buffer, int port) {
  return FamilyGetProductInformation<COstraDevice>(buffer, port);
}
QORCOM_API bool Ostra_GetBootInformation(int /*ignored*/, char* buffer, int port) {
  return FamilyGetBootInformation<COstraDevice>(buffer, port);
}
QORCOM_API bool Ostra_GetApplicationInformation(int /*ignored*/, char* buffer, int port) {
  return FamilyGetApplicationInformation<COstraDevice>(buffer, port);
}
// Unlike the three queries above, the first argument is kept and forwarded as the index.
QORCOM_API bool Ostra_GetCFinformation(int index, char* buffer, int port) {
  return FamilyGetCFinformation<COstraDevice>(index, buffer, port);
}
QORCOM_API int Ostra_GetBatteryLevel(int port) {
  return FamilyGetBatteryLevel<COstraDevice>(port);
}
// Fixes the timeout at CCommPort::kCommandTimeoutMs. SendCommandEx below makes the same helper
// call with a timeout the caller chooses.
QORCOM_API bool Ostra_SendCommand(const char* command, char waitForReply, char* buffer, int port) {
  return FamilySendCommand<COstraDevice>(command, waitForReply, buffer, port, CCommPort::kCommandTimeoutMs);
}
QORCOM_API bool Ostra_SendCommandEx(const char* command, char waitForReply, char* buffer, int port, int timeoutMs) {
  return FamilySendCommand<COstraDevice>(command, waitForReply, buffer, port, timeoutMs);
}
// The three unsigned values, the length and the data pointer pass through untouched, so their
// meaning is settled inside the family helper.
QORCOM_API bool Ostra_SendIRCode(unsigned p1, unsigned p2, unsigned p3, int length, const void* data, int port) {
  return FamilySendIRCode<COstraDevice>(p1, p2, p3, length, data, port);
}
QORCOM_API bool Ostra_StopIRCode(int port) {
  return FamilyStopIRCode<COstraDevice>(port);
}
// size is handed on as the caller's pointer, so the helper works on the caller's own variable.
QORCOM_API bool Ostra_LearnIRCode(bool modeB, void* buffer, int* size, int port) {
  return FamilyLearnIRCode<COstraDevice>(modeB, buffer, size, port);
}
QORCOM_API bool Ostra_GetBootInformationFromBOOT(char* buffer, int port) {
  return FamilyGetBootInformationFromBOOT<COstraDevice>(buffer, port);
}
QORCOM_API bool Ostra_CatchBoot(int port) {
  return FamilyCatchBoot<COstraDevice>(port);
}
// Every transfer export calls FamilyTransfer with a pointer to a CRemoteDevice member. The exports
// differ only in which member is passed, such as DownloadCF here or RepairMOT further down.
QORCOM_API bool Ostra_DownloadCF(const char* path, int port) {
  return FamilyTransfer<COstraDevice>(&CRemoteDevice::DownloadCF, path, port);
}
QORCOM_API bool Ostra_DownloadCF_NoAPPErase(const char* path, int port) {
  return FamilyTransfer<COstraDevice>(&CRemoteDevice::DownloadCF_NoAPPErase, path, port);
}
QORCOM_API bool Ostra_RepairCF(const char* path, int port) {
  return FamilyTransfer<COstraDevice>(&CRemoteDevice::RepairCF, path, port);
}
QORCOM_API bool Ostra_DownloadMOT(const char* path, int port) {
  return FamilyTransfer<COstraDevice>(&CRemoteDevice::DownloadMOT, path, port);
}
QORCOM_API bool Ostra_DownloadMOTCF(const char* path, int port) {
  return FamilyTransfer<COstraDevice>(&CRemoteDevice::DownloadMOTCF, path, port);
}
QORCOM_API bool Ostra_RepairMOT(const char* path, int port) {
  return FamilyTransfer<COstraDevice>(&CRemoteDevice::RepairMOT, path, port);
}
QORCOM_API bool Ostra_RepairMOTCF(const char* path, int port) {
  return FamilyTransfer<COstraDevice>(&CRemoteDevice::RepairMOTCF, path, port);
}
QORCOM_API bool Ostra_UploadCF(const char* path, int port) {
  return FamilyTransfer<COstraDevice>(&CRemoteDevice::UploadCF, path, port);
}
// The ext exports reuse the plain DownloadCF, DownloadMOT and UploadCF members but route them
// through FamilyTransferExt instead of FamilyTransfer.
QORCOM_API bool Ostra_DownloadCFext(const char* path, int port) {
  return FamilyTransferExt<COstraDevice>(&CRemoteDevice::DownloadCF, path, port);
}
QORCOM_API bool Ostra_DownloadMOText(const char* path, int port) {
  return FamilyTransferExt<COstraDevice>(&CRemoteDevice::DownloadMOT, path, port);
}
QORCOM_API bool Ostra_UploadCFext(const char* path, int port) {
  return FamilyTransferExt<COstraDevice>(&CRemoteDevice::UploadCF, path, port);
}

}  // extern "C"
