// The exports of the Ketrin family. Written by scripts/family-exports.py
// from qorcom.h; change the script or the header, then run it again.
// clang-format off
#include "library/api/CQorComApp.h"
#include "library/api/ConnectionExports.h"
#include "library/api/FamilyOperations.h"
#include "library/device/CKetrinDevice.h"
#include "qorcom.h"

extern "C" {

// The text depends only on the application's last recorded code, not on the Ketrin device class.
QORCOM_API void Ketrin_GetLastError(char* text) {
  FamilyGetLastError<CKetrinDevice>(text);
}
// Builds a fresh device object for this call and copies its job name into name; the object is
// destroyed when the call returns.
QORCOM_API void Ketrin_GetJobName(char* name) {
  FamilyGetJobName<CKetrinDevice>(name);
}
QORCOM_API int Ketrin_GetProgress() {
  return FamilyGetProgress<CKetrinDevice>();
}
// The first argument is unnamed and never used.
QORCOM_API bool Ketrin_GetProductInformation(int /*ignored*/, char* buffer, int port) {
  return FamilyGetProductInformation<CKetrinDevice>(buffer, port);
}
QORCOM_API bool Ketrin_GetBootInformation(int /*ignored*/, char* buffer, int port) {
  return FamilyGetBootInformation<CKetrinDevice>(buffer, port);
}
QORCOM_API bool Ketrin_GetApplicationInformation(int /*ignored*/, char* buffer, int port) {
  return FamilyGetApplicationInformation<CKetrinDevice>(buffer, port);
}
QORCOM_API bool Ketrin_GetCFinformation(int index, char* buffer, int port) {
  return FamilyGetCFinformation<CKetrinDevice>(index, buffer, port);
}
QORCOM_API int Ketrin_GetBatteryLevel(int port) {
  return FamilyGetBatteryLevel<CKetrinDevice>(port);
}
// Uses the link's standard command time-out, while SendCommandEx below takes the caller's.
QORCOM_API bool Ketrin_SendCommand(const char* command, char waitForReply, char* buffer, int port) {
  return FamilySendCommand<CKetrinDevice>(command, waitForReply, buffer, port, CCommPort::kCommandTimeoutMs);
}
QORCOM_API bool Ketrin_SendCommandEx(const char* command, char waitForReply, char* buffer, int port, int timeoutMs) {
  return FamilySendCommand<CKetrinDevice>(command, waitForReply, buffer, port, timeoutMs);
}
// When Ketrin's model row treats an empty IR code as nothing to do, a length of 0 returns true
// without opening the port. Otherwise the link opens, the remote is woken, the code is sent and
// the link is closed.
QORCOM_API bool Ketrin_SendIRCode(unsigned p1, unsigned p2, unsigned p3, int length, const void* data, int port) {
  return FamilySendIRCode<CKetrinDevice>(p1, p2, p3, length, data, port);
}
// Opens and closes the link as the other IR calls do, but sends no wake-up first.
QORCOM_API bool Ketrin_StopIRCode(int port) {
  return FamilyStopIRCode<CKetrinDevice>(port);
}
QORCOM_API bool Ketrin_LearnIRCode(bool modeB, void* buffer, int* size, int port) {
  return FamilyLearnIRCode<CKetrinDevice>(modeB, buffer, size, port);
}
QORCOM_API bool Ketrin_GetBootInformationFromBOOT(char* buffer, int port) {
  return FamilyGetBootInformationFromBOOT<CKetrinDevice>(buffer, port);
}
// Calls the device's CatchBoot directly, with no configuration base chosen first.
QORCOM_API bool Ketrin_CatchBoot(int port) {
  return FamilyCatchBoot<CKetrinDevice>(port);
}
// Each transfer builds the device with the family's default type and picks the configuration base
// address for that type. It then runs the named operation, with a null path handed on as an empty
// one.
QORCOM_API bool Ketrin_DownloadCF(const char* path, int port) {
  return FamilyTransfer<CKetrinDevice>(&CRemoteDevice::DownloadCF, path, port);
}
QORCOM_API bool Ketrin_DownloadCF_NoAPPErase(const char* path, int port) {
  return FamilyTransfer<CKetrinDevice>(&CRemoteDevice::DownloadCF_NoAPPErase, path, port);
}
QORCOM_API bool Ketrin_RepairCF(const char* path, int port) {
  return FamilyTransfer<CKetrinDevice>(&CRemoteDevice::RepairCF, path, port);
}
QORCOM_API bool Ketrin_DownloadMOT(const char* path, int port) {
  return FamilyTransfer<CKetrinDevice>(&CRemoteDevice::DownloadMOT, path, port);
}
QORCOM_API bool Ketrin_DownloadMOTCF(const char* path, int port) {
  return FamilyTransfer<CKetrinDevice>(&CRemoteDevice::DownloadMOTCF, path, port);
}
QORCOM_API bool Ketrin_RepairMOT(const char* path, int port) {
  return FamilyTransfer<CKetrinDevice>(&CRemoteDevice::RepairMOT, path, port);
}
QORCOM_API bool Ketrin_RepairMOTCF(const char* path, int port) {
  return FamilyTransfer<CKetrinDevice>(&CRemoteDevice::RepairMOTCF, path, port);
}
QORCOM_API bool Ketrin_UploadCF(const char* path, int port) {
  return FamilyTransfer<CKetrinDevice>(&CRemoteDevice::UploadCF, path, port);
}
// Differs from DownloadCF only for a null path, where the call returns false before the device
// runs anything.
QORCOM_API bool Ketrin_DownloadCFext(const char* path, int port) {
  return FamilyTransferExt<CKetrinDevice>(&CRemoteDevice::DownloadCF, path, port);
}
QORCOM_API bool Ketrin_DownloadMOText(const char* path, int port) {
  return FamilyTransferExt<CKetrinDevice>(&CRemoteDevice::DownloadMOT, path, port);
}
QORCOM_API bool Ketrin_UploadCFext(const char* path, int port) {
  return FamilyTransferExt<CKetrinDevice>(&CRemoteDevice::UploadCF, path, port);
}
// The connection calls go through Connection<CKetrinDevice> rather than the per-call templates
// used above.
QORCOM_API bool Ketrin_OpenConnection() {
  return Connection<CKetrinDevice>::Open();
}
QORCOM_API bool Ketrin_CloseConnection() {
  return Connection<CKetrinDevice>::Close();
}
QORCOM_API bool Ketrin_ReadLine(char* buffer, int size) {
  return Connection<CKetrinDevice>::ReadLine(buffer, size);
}
// ReadTerm returns an int rather than a bool, and that result is passed back unchanged.
QORCOM_API int Ketrin_ReadTerm(char* buffer, int maxLength, int terminator) {
  return Connection<CKetrinDevice>::ReadTerm(buffer, maxLength, terminator);
}
QORCOM_API bool Ketrin_Write(const void* data, int length, int* written) {
  return Connection<CKetrinDevice>::Write(data, length, written);
}
QORCOM_API bool Ketrin_WriteByte(char value) {
  return Connection<CKetrinDevice>::WriteByte(value);
}

}  // extern "C"
