// The exports of the Pirel family. Written by scripts/family-exports.py
// from qorcom.h; change the script or the header, then run it again.
// clang-format off
#include "library/api/CQorComApp.h"
#include "library/api/ConnectionExports.h"
#include "library/api/FamilyOperations.h"
#include "library/device/CPirelDevice.h"
#include "qorcom.h"

extern "C" {

// No port is given, so the CPirelDevice type alone selects which error text is written. The buffer
// carries no size, so it must fit the helper's text.
QORCOM_API void Pirel_GetLastError(char* text) {
  FamilyGetLastError<CPirelDevice>(text);
}
QORCOM_API void Pirel_GetJobName(char* name) {
  FamilyGetJobName<CPirelDevice>(name);
}
// Progress takes no port and is keyed only by the family type.
QORCOM_API int Pirel_GetProgress() {
  return FamilyGetProgress<CPirelDevice>();
}
// The first int is discarded before forwarding, as in the boot and application queries below.
QORCOM_API bool Pirel_GetProductInformation(int /*ignored*/, char* buffer, int port) {
  return FamilyGetProductInformation<CPirelDevice>(buffer, port);
}
QORCOM_API bool Pirel_GetBootInformation(int /*ignored*/, char* buffer, int port) {
  return FamilyGetBootInformation<CPirelDevice>(buffer, port);
}
QORCOM_API bool Pirel_GetApplicationInformation(int /*ignored*/, char* buffer, int port) {
  return FamilyGetApplicationInformation<CPirelDevice>(buffer, port);
}
QORCOM_API bool Pirel_GetCFinformation(int index, char* buffer, int port) {
  return FamilyGetCFinformation<CPirelDevice>(index, buffer, port);
}
QORCOM_API int Pirel_GetBatteryLevel(int port) {
  return FamilyGetBatteryLevel<CPirelDevice>(port);
}
// Sends with CCommPort::kCommandTimeoutMs. SendCommandEx below passes the caller's timeoutMs
// instead.
QORCOM_API bool Pirel_SendCommand(const char* command, char waitForReply, char* buffer, int port) {
  return FamilySendCommand<CPirelDevice>(command, waitForReply, buffer, port, CCommPort::kCommandTimeoutMs);
}
QORCOM_API bool Pirel_SendCommandEx(const char* command, char waitForReply, char* buffer, int port, int timeoutMs) {
  return FamilySendCommand<CPirelDevice>(command, waitForReply, buffer, port, timeoutMs);
}
QORCOM_API bool Pirel_SendIRCode(unsigned p1, unsigned p2, unsigned p3, int length, const void* data, int port) {
  return FamilySendIRCode<CPirelDevice>(p1, p2, p3, length, data, port);
}
QORCOM_API bool Pirel_StopIRCode(int port) {
  return FamilyStopIRCode<CPirelDevice>(port);
}
// size goes on as the caller's pointer, so the helper acts on the caller's variable.
QORCOM_API bool Pirel_LearnIRCode(bool modeB, void* buffer, int* size, int port) {
  return FamilyLearnIRCode<CPirelDevice>(modeB, buffer, size, port);
}
QORCOM_API bool Pirel_GetBootInformationFromBOOT(char* buffer, int port) {
  return FamilyGetBootInformationFromBOOT<CPirelDevice>(buffer, port);
}
QORCOM_API bool Pirel_CatchBoot(int port) {
  return FamilyCatchBoot<CPirelDevice>(port);
}
QORCOM_API bool Pirel_DownloadCF(const char* path, int port) {
  // Adds theApp().PirelSubtype() as an extra argument, which is the value last stored by
  // Tavix_DownloadCF, Tavix_UploadCF or Tavix_UploadCFext. For example, a generic call with type 5
  // arrives here with 5. A direct call uses whatever was stored last.
  return FamilyTransfer<CPirelDevice>(&CRemoteDevice::DownloadCF, path, port, theApp().PirelSubtype());
}
QORCOM_API bool Pirel_DownloadCF_NoAPPErase(const char* path, int port) {
  // Only DownloadCF, UploadCF and UploadCFext pass the stored subtype. This export and the other
  // transfers call FamilyTransfer without it.
  return FamilyTransfer<CPirelDevice>(&CRemoteDevice::DownloadCF_NoAPPErase, path, port);
}
QORCOM_API bool Pirel_RepairCF(const char* path, int port) {
  return FamilyTransfer<CPirelDevice>(&CRemoteDevice::RepairCF, path, port);
}
QORCOM_API bool Pirel_DownloadMOT(const char* path, int port) {
  return FamilyTransfer<CPirelDevice>(&CRemoteDevice::DownloadMOT, path, port);
}
QORCOM_API bool Pirel_DownloadMOTCF(const char* path, int port) {
  return FamilyTransfer<CPirelDevice>(&CRemoteDevice::DownloadMOTCF, path, port);
}
QORCOM_API bool Pirel_RepairMOT(const char* path, int port) {
  return FamilyTransfer<CPirelDevice>(&CRemoteDevice::RepairMOT, path, port);
}
QORCOM_API bool Pirel_RepairMOTCF(const char* path, int port) {
  return FamilyTransfer<CPirelDevice>(&CRemoteDevice::RepairMOTCF, path, port);
}
QORCOM_API bool Pirel_UploadCF(const char* path, int port) {
  // Passes the stored subtype like DownloadCF above, so a Tavix_UploadCF for type 5 carries 5 into
  // this transfer.
  return FamilyTransfer<CPirelDevice>(&CRemoteDevice::UploadCF, path, port, theApp().PirelSubtype());
}
// Takes no subtype, which matches Tavix_DownloadCFext because that function stores none.
QORCOM_API bool Pirel_DownloadCFext(const char* path, int port) {
  return FamilyTransferExt<CPirelDevice>(&CRemoteDevice::DownloadCF, path, port);
}
QORCOM_API bool Pirel_DownloadMOText(const char* path, int port) {
  return FamilyTransferExt<CPirelDevice>(&CRemoteDevice::DownloadMOT, path, port);
}
QORCOM_API bool Pirel_UploadCFext(const char* path, int port) {
  // The only ext export that passes the subtype. Tavix_UploadCFext stores it just before
  // dispatching here.
  return FamilyTransferExt<CPirelDevice>(&CRemoteDevice::UploadCF, path, port, theApp().PirelSubtype());
}
// Connection<CPirelDevice> takes no port, so the family type alone decides the link. All the read
// and write exports below share that instantiation.
QORCOM_API bool Pirel_OpenConnection() {
  return Connection<CPirelDevice>::Open();
}
QORCOM_API bool Pirel_CloseConnection() {
  return Connection<CPirelDevice>::Close();
}
QORCOM_API bool Pirel_ReadLine(char* buffer, int size) {
  return Connection<CPirelDevice>::ReadLine(buffer, size);
}
// Returns an int rather than a bool, reads up to maxLength bytes and takes the terminator as an
// int.
QORCOM_API int Pirel_ReadTerm(char* buffer, int maxLength, int terminator) {
  return Connection<CPirelDevice>::ReadTerm(buffer, maxLength, terminator);
}
QORCOM_API bool Pirel_Write(const void* data, int length, int* written) {
  return Connection<CPirelDevice>::Write(data, length, written);
}
QORCOM_API bool Pirel_WriteByte(char value) {
  return Connection<CPirelDevice>::WriteByte(value);
}

}  // extern "C"
