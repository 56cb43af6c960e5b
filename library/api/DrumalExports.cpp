// The Drumal family owns no device class: each function is the Pirel function
// of the same name.
#include "qorcom.h"

extern "C" {

// Every Drumal export forwards its arguments unchanged to the Pirel export of the same name and
// returns its result, so the behaviour, the recorded error codes and the failure cases are those
// of the Pirel call.
QORCOM_API void Drumal_GetLastError(char* text) { Pirel_GetLastError(text); }
QORCOM_API void Drumal_GetJobName(char* name) { Pirel_GetJobName(name); }
QORCOM_API int Drumal_GetProgress(void) { return Pirel_GetProgress(); }
// The first argument is handed on as given rather than dropped here, so whatever the Pirel
// function does with it applies.
QORCOM_API bool Drumal_GetProductInformation(int ignored, char* buffer, int port) {
  return Pirel_GetProductInformation(ignored, buffer, port);
}
QORCOM_API bool Drumal_GetBootInformation(int ignored, char* buffer, int port) {
  return Pirel_GetBootInformation(ignored, buffer, port);
}
QORCOM_API bool Drumal_GetApplicationInformation(int ignored, char* buffer, int port) {
  return Pirel_GetApplicationInformation(ignored, buffer, port);
}
// index reaches Pirel unchanged, and nothing at this layer checks its range.
QORCOM_API bool Drumal_GetCFinformation(int index, char* buffer, int port) {
  return Pirel_GetCFinformation(index, buffer, port);
}
QORCOM_API int Drumal_GetBatteryLevel(int port) { return Pirel_GetBatteryLevel(port); }
// The reply reaches the caller's buffer through the Pirel call, and waitForReply keeps its char
// type across the boundary.
QORCOM_API bool Drumal_SendCommand(const char* command, char waitForReply, char* buffer, int port) {
  return Pirel_SendCommand(command, waitForReply, buffer, port);
}
QORCOM_API bool Drumal_SendIRCode(unsigned p1, unsigned p2, unsigned p3, int length, const void* data, int port) {
  return Pirel_SendIRCode(p1, p2, p3, length, data, port);
}
QORCOM_API bool Drumal_DownloadCF(const char* path, int port) { return Pirel_DownloadCF(path, port); }
QORCOM_API bool Drumal_DownloadMOT(const char* path, int port) { return Pirel_DownloadMOT(path, port); }
QORCOM_API bool Drumal_DownloadMOTCF(const char* path, int port) { return Pirel_DownloadMOTCF(path, port); }
QORCOM_API bool Drumal_RepairMOT(const char* path, int port) { return Pirel_RepairMOT(path, port); }
QORCOM_API bool Drumal_RepairMOTCF(const char* path, int port) { return Pirel_RepairMOTCF(path, port); }
QORCOM_API bool Drumal_UploadCF(const char* path, int port) { return Pirel_UploadCF(path, port); }
// buffer and size pass straight through, so the buffer sizing that Pirel_LearnIRCode expects
// applies here too.
QORCOM_API bool Drumal_LearnIRCode(bool modeB, void* buffer, int* size, int port) {
  return Pirel_LearnIRCode(modeB, buffer, size, port);
}

}  // extern "C"
