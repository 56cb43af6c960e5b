// The exports of the Pellam family. Written by scripts/family-exports.py
// from qorcom.h; change the script or the header, then run it again.
// clang-format off
#include "library/api/CQorComApp.h"
#include "library/api/ConnectionExports.h"
#include "library/api/FamilyOperations.h"
#include "library/device/CPellamDevice.h"
#include "qorcom.h"

extern "C" {

// The text is selected by the CPellamDevice type alone, since no port is passed. The caller's
// buffer has no stated size and must fit what the helper writes.
QORCOM_API void Pellam_GetLastError(char* text) {
  FamilyGetLastError<CPellamDevice>(text);
}
QORCOM_API void Pellam_GetJobName(char* name) {
  FamilyGetJobName<CPellamDevice>(name);
}
// Progress takes no port, so its value depends only on the family type.
QORCOM_API int Pellam_GetProgress() {
  return FamilyGetProgress<CPellamDevice>();
}
// The leading int is dropped, and the helper sees only buffer and port. The boot and application
// queries follow the same pattern.
QORCOM_API bool Pellam_GetProductInformation(int /*ignored*/, char* buffer, int port) {
  return FamilyGetProductInformation<CPellamDevice>(buffer, port);
}
QORCOM_API bool Pellam_GetBootInformation(int /*ignored*/, char* buffer, int port) {
  return FamilyGetBootInformation<CPellamDevice>(buffer, port);
}
QORCOM_API bool Pellam_GetApplicationInformation(int /*ignored*/, char* buffer, int port) {
  return FamilyGetApplicationInformation<CPellamDevice>(buffer, port);
}
// The first argument is kept here and forwarded as the index.
QORCOM_API bool Pellam_GetCFinformation(int index, char* buffer, int port) {
  return FamilyGetCFinformation<CPellamDevice>(index, buffer, port);
}
QORCOM_API int Pellam_GetBatteryLevel(int port) {
  return FamilyGetBatteryLevel<CPellamDevice>(port);
}
// The default command timeout, CCommPort::kCommandTimeoutMs, is used. SendCommandEx below differs
// only by passing the caller's timeoutMs.
QORCOM_API bool Pellam_SendCommand(const char* command, char waitForReply, char* buffer, int port) {
  return FamilySendCommand<CPellamDevice>(command, waitForReply, buffer, port, CCommPort::kCommandTimeoutMs);
}
QORCOM_API bool Pellam_SendCommandEx(const char* command, char waitForReply, char* buffer, int port, int timeoutMs) {
  return FamilySendCommand<CPellamDevice>(command, waitForReply, buffer, port, timeoutMs);
}
// All six arguments are forwarded unchanged, so the meaning of p1 to p3 is decided in the helper.
QORCOM_API bool Pellam_SendIRCode(unsigned p1, unsigned p2, unsigned p3, int length, const void* data, int port) {
  return FamilySendIRCode<CPellamDevice>(p1, p2, p3, length, data, port);
}
QORCOM_API bool Pellam_StopIRCode(int port) {
  return FamilyStopIRCode<CPellamDevice>(port);
}
QORCOM_API bool Pellam_LearnIRCode(bool modeB, void* buffer, int* size, int port) {
  return FamilyLearnIRCode<CPellamDevice>(modeB, buffer, size, port);
}
QORCOM_API bool Pellam_GetBootInformationFromBOOT(char* buffer, int port) {
  return FamilyGetBootInformationFromBOOT<CPellamDevice>(buffer, port);
}
QORCOM_API bool Pellam_CatchBoot(int port) {
  return FamilyCatchBoot<CPellamDevice>(port);
}
// Each transfer names a CRemoteDevice member and lets FamilyTransfer run it for this family.
// Adding a transfer means passing another member pointer.
QORCOM_API bool Pellam_DownloadCF(const char* path, int port) {
  return FamilyTransfer<CPellamDevice>(&CRemoteDevice::DownloadCF, path, port);
}
QORCOM_API bool Pellam_DownloadCF_NoAPPErase(const char* path, int port) {
  return FamilyTransfer<CPellamDevice>(&CRemoteDevice::DownloadCF_NoAPPErase, path, port);
}
QORCOM_API bool Pellam_RepairCF(const char* path, int port) {
  return FamilyTransfer<CPellamDevice>(&CRemoteDevice::RepairCF, path, port);
}
QORCOM_API bool Pellam_DownloadMOT(const char* path, int port) {
  return FamilyTransfer<CPellamDevice>(&CRemoteDevice::DownloadMOT, path, port);
}
QORCOM_API bool Pellam_DownloadMOTCF(const char* path, int port) {
  return FamilyTransfer<CPellamDevice>(&CRemoteDevice::DownloadMOTCF, path, port);
}
QORCOM_API bool Pellam_RepairMOT(const char* path, int port) {
  return FamilyTransfer<CPellamDevice>(&CRemoteDevice::RepairMOT, path, port);
}
QORCOM_API bool Pellam_RepairMOTCF(const char* path, int port) {
  return FamilyTransfer<CPellamDevice>(&CRemoteDevice::RepairMOTCF, path, port);
}
QORCOM_API bool Pellam_UploadCF(const char* path, int port) {
  return FamilyTransfer<CPellamDevice>(&CRemoteDevice::UploadCF, path, port);
}
// The ext exports run the plain DownloadCF, DownloadMOT and UploadCF members through
// FamilyTransferExt rather than FamilyTransfer.
QORCOM_API bool Pellam_DownloadCFext(const char* path, int port) {
  return FamilyTransferExt<CPellamDevice>(&CRemoteDevice::DownloadCF, path, port);
}
QORCOM_API bool Pellam_DownloadMOText(const char* path, int port) {
  return FamilyTransferExt<CPellamDevice>(&CRemoteDevice::DownloadMOT, path, port);
}
QORCOM_API bool Pellam_UploadCFext(const char* path, int port) {
  return FamilyTransferExt<CPellamDevice>(&CRemoteDevice::UploadCF, path, port);
}
// Open and Close take no port, so the connection they act on is chosen by
// Connection<CPellamDevice> alone. The read and write exports below go through the same
// instantiation.
QORCOM_API bool Pellam_OpenConnection() {
  return Connection<CPellamDevice>::Open();
}
QORCOM_API bool Pellam_CloseConnection() {
  return Connection<CPellamDevice>::Close();
}
// ReadLine reports only success within size bytes. ReadTerm below instead returns an int, takes
// its terminator as an int and is bounded by maxLength.
QORCOM_API bool Pellam_ReadLine(char* buffer, int size) {
  return Connection<CPellamDevice>::ReadLine(buffer, size);
}
QORCOM_API int Pellam_ReadTerm(char* buffer, int maxLength, int terminator) {
  return Connection<CPellamDevice>::ReadTerm(buffer, maxLength, terminator);
}
// The count written is reported through the caller's written pointer. WriteByte below sends one
// char with no count.
QORCOM_API bool Pellam_Write(const void* data, int length, int* written) {
  return Connection<CPellamDevice>::Write(data, length, written);
}
QORCOM_API bool Pellam_WriteByte(char value) {
  return Connection<CPellamDevice>::WriteByte(value);
}

}  // extern "C"
