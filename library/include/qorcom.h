/*
 * qorcom.h - C interface of the touchscreen remote communication library.
 *
 * Nine families of functions, told apart by their prefix: one per remote
 * model family (Ostra_, Salvi_, Vesko_, Ostrel_, Pirel_, Pellam_, Ketrin_,
 * Drumal_) and the generic Tavix_ family, whose functions take a device type
 * number as their last argument and forward to the family it selects.
 *
 * Every call is self-contained: it opens the port it is given, talks to the
 * remote and closes the port again. "COM<n>" ports resolve through the
 * environment variable QORCOM_COM<n> (else /dev/ttyS<n-1>).
 *
 * Results are one byte (1 success, 0 failure) unless stated; a failure
 * records an error code whose text GetLastError gives (success never clears
 * it). Buffers belong to the caller and carry no size: error texts need 60
 * bytes, job names 64; information texts and command replies are the
 * remote's whole reply, at most 4096 bytes plus the terminating NUL.
 * Paths are NUL-terminated; a null path counts as an empty one, except in
 * the ...ext functions, which return 0 at once for a null path.
 *
 * One operation at a time: only GetJobName, GetProgress and GetLastError may
 * be called from another thread while an operation runs.
 */
#ifndef QORCOM_H
#define QORCOM_H

#include <stdbool.h>

#if defined(QORCOM_BUILDING)
#define QORCOM_API __attribute__((visibility("default")))
#else
#define QORCOM_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Generic family: the last argument is the device type (0 Ostra, 1 Salvi, 2 Vesko, 3 and 5 Pirel,
 * 4 Ostrel, 6 Pellam, 7 Ketrin; any other value Ostra). */
QORCOM_API void Tavix_GetLastError(char* text, int type);
QORCOM_API void Tavix_GetJobName(char* name, int type);
QORCOM_API int Tavix_GetProgress(int type);
QORCOM_API bool Tavix_GetProductInformation(int ignored, char* buffer, int port, int type);
QORCOM_API bool Tavix_GetBootInformation(int ignored, char* buffer, int port, int type);
QORCOM_API bool Tavix_GetApplicationInformation(int ignored, char* buffer, int port, int type);
QORCOM_API bool Tavix_GetCFinformation(int index, char* buffer, int port, int type);
QORCOM_API int Tavix_GetBatteryLevel(int port, int type);
QORCOM_API bool Tavix_SendCommand(const char* command, char waitForReply, char* buffer, int port, int type);
QORCOM_API bool Tavix_SendCommandEx(const char* command, char waitForReply, char* buffer, int port, int timeoutMs, int type);
QORCOM_API bool Tavix_SendIRCode(unsigned p1, unsigned p2, unsigned p3, int length, const void* data, int port, int type);
QORCOM_API bool Tavix_StopIRCode(int port, int type);
QORCOM_API bool Tavix_LearnIRCode(bool modeB, void* buffer, int* size, int port, int type);
QORCOM_API bool Tavix_GetBootInformationFromBOOT(char* buffer, int port, int type);
QORCOM_API bool Tavix_CatchBoot(int port, int type);

/* Ostra family: serial remotes, device type 0. */
QORCOM_API void Ostra_GetLastError(char* text);
QORCOM_API void Ostra_GetJobName(char* name);
QORCOM_API int Ostra_GetProgress(void);
QORCOM_API bool Ostra_GetProductInformation(int ignored, char* buffer, int port);
QORCOM_API bool Ostra_GetBootInformation(int ignored, char* buffer, int port);
QORCOM_API bool Ostra_GetApplicationInformation(int ignored, char* buffer, int port);
QORCOM_API bool Ostra_GetCFinformation(int index, char* buffer, int port);
QORCOM_API int Ostra_GetBatteryLevel(int port);
QORCOM_API bool Ostra_SendCommand(const char* command, char waitForReply, char* buffer, int port);
QORCOM_API bool Ostra_SendCommandEx(const char* command, char waitForReply, char* buffer, int port, int timeoutMs);
QORCOM_API bool Ostra_SendIRCode(unsigned p1, unsigned p2, unsigned p3, int length, const void* data, int port);
QORCOM_API bool Ostra_StopIRCode(int port);
QORCOM_API bool Ostra_LearnIRCode(bool modeB, void* buffer, int* size, int port);
QORCOM_API bool Ostra_GetBootInformationFromBOOT(char* buffer, int port);
QORCOM_API bool Ostra_CatchBoot(int port);

/* Salvi family: serial remotes, device type 1. */
QORCOM_API void Salvi_GetLastError(char* text);
QORCOM_API void Salvi_GetJobName(char* name);
QORCOM_API int Salvi_GetProgress(void);
QORCOM_API bool Salvi_GetProductInformation(int ignored, char* buffer, int port);
QORCOM_API bool Salvi_GetBootInformation(int ignored, char* buffer, int port);
QORCOM_API bool Salvi_GetApplicationInformation(int ignored, char* buffer, int port);
QORCOM_API bool Salvi_GetCFinformation(int index, char* buffer, int port);
QORCOM_API int Salvi_GetBatteryLevel(int port);
QORCOM_API bool Salvi_SendCommand(const char* command, char waitForReply, char* buffer, int port);
QORCOM_API bool Salvi_SendCommandEx(const char* command, char waitForReply, char* buffer, int port, int timeoutMs);
QORCOM_API bool Salvi_SendIRCode(unsigned p1, unsigned p2, unsigned p3, int length, const void* data, int port);
QORCOM_API bool Salvi_StopIRCode(int port);
QORCOM_API bool Salvi_LearnIRCode(bool modeB, void* buffer, int* size, int port);
QORCOM_API bool Salvi_GetBootInformationFromBOOT(char* buffer, int port);

/* Vesko family: serial remotes, device type 2. */
QORCOM_API void Vesko_GetLastError(char* text);
QORCOM_API void Vesko_GetJobName(char* name);
QORCOM_API int Vesko_GetProgress(void);
QORCOM_API bool Vesko_GetProductInformation(int ignored, char* buffer, int port);
QORCOM_API bool Vesko_GetBootInformation(int ignored, char* buffer, int port);
QORCOM_API bool Vesko_GetApplicationInformation(int ignored, char* buffer, int port);
QORCOM_API bool Vesko_GetCFinformation(int index, char* buffer, int port);
QORCOM_API int Vesko_GetBatteryLevel(int port);
QORCOM_API bool Vesko_SendCommand(const char* command, char waitForReply, char* buffer, int port);
QORCOM_API bool Vesko_SendCommandEx(const char* command, char waitForReply, char* buffer, int port, int timeoutMs);
QORCOM_API bool Vesko_SendIRCode(unsigned p1, unsigned p2, unsigned p3, int length, const void* data, int port);
QORCOM_API bool Vesko_StopIRCode(int port);
QORCOM_API bool Vesko_LearnIRCode(bool modeB, void* buffer, int* size, int port);
QORCOM_API bool Vesko_GetBootInformationFromBOOT(char* buffer, int port);

/* Ostrel family: serial remotes, device type 4. */
QORCOM_API void Ostrel_GetLastError(char* text);
QORCOM_API void Ostrel_GetJobName(char* name);
QORCOM_API int Ostrel_GetProgress(void);
QORCOM_API bool Ostrel_GetProductInformation(int ignored, char* buffer, int port);
QORCOM_API bool Ostrel_GetBootInformation(int ignored, char* buffer, int port);
QORCOM_API bool Ostrel_GetApplicationInformation(int ignored, char* buffer, int port);
QORCOM_API bool Ostrel_GetCFinformation(int index, char* buffer, int port);
QORCOM_API int Ostrel_GetBatteryLevel(int port);
QORCOM_API bool Ostrel_SendCommand(const char* command, char waitForReply, char* buffer, int port);
QORCOM_API bool Ostrel_SendCommandEx(const char* command, char waitForReply, char* buffer, int port, int timeoutMs);
QORCOM_API bool Ostrel_SendIRCode(unsigned p1, unsigned p2, unsigned p3, int length, const void* data, int port);
QORCOM_API bool Ostrel_StopIRCode(int port);
QORCOM_API bool Ostrel_LearnIRCode(bool modeB, void* buffer, int* size, int port);
QORCOM_API bool Ostrel_GetBootInformationFromBOOT(char* buffer, int port);
QORCOM_API bool Ostrel_CatchBoot(int port);

/* Pirel family: USB HID remotes, device type 3 (or 5). */
QORCOM_API void Pirel_GetLastError(char* text);
QORCOM_API void Pirel_GetJobName(char* name);
QORCOM_API int Pirel_GetProgress(void);
QORCOM_API bool Pirel_GetProductInformation(int ignored, char* buffer, int port);
QORCOM_API bool Pirel_GetBootInformation(int ignored, char* buffer, int port);
QORCOM_API bool Pirel_GetApplicationInformation(int ignored, char* buffer, int port);
QORCOM_API bool Pirel_GetCFinformation(int index, char* buffer, int port);
QORCOM_API int Pirel_GetBatteryLevel(int port);
QORCOM_API bool Pirel_SendCommand(const char* command, char waitForReply, char* buffer, int port);
QORCOM_API bool Pirel_SendCommandEx(const char* command, char waitForReply, char* buffer, int port, int timeoutMs);
QORCOM_API bool Pirel_SendIRCode(unsigned p1, unsigned p2, unsigned p3, int length, const void* data, int port);
QORCOM_API bool Pirel_StopIRCode(int port);
QORCOM_API bool Pirel_LearnIRCode(bool modeB, void* buffer, int* size, int port);
QORCOM_API bool Pirel_GetBootInformationFromBOOT(char* buffer, int port);
QORCOM_API bool Pirel_CatchBoot(int port);
QORCOM_API bool Pirel_OpenConnection(void);
QORCOM_API bool Pirel_CloseConnection(void);
QORCOM_API bool Pirel_ReadLine(char* buffer, int size);
QORCOM_API int Pirel_ReadTerm(char* buffer, int maxLength, int terminator);
QORCOM_API bool Pirel_Write(const void* data, int length, int* written);
QORCOM_API bool Pirel_WriteByte(char value);
QORCOM_API void Pirel_SetVID(unsigned short vendorId);
QORCOM_API void Pirel_SetPID(unsigned short productId);

/* Drumal family: the Pirel functions under a second name. */
QORCOM_API void Drumal_GetLastError(char* text);
QORCOM_API void Drumal_GetJobName(char* name);
QORCOM_API int Drumal_GetProgress(void);
QORCOM_API bool Drumal_GetProductInformation(int ignored, char* buffer, int port);
QORCOM_API bool Drumal_GetBootInformation(int ignored, char* buffer, int port);
QORCOM_API bool Drumal_GetApplicationInformation(int ignored, char* buffer, int port);
QORCOM_API bool Drumal_GetCFinformation(int index, char* buffer, int port);
QORCOM_API int Drumal_GetBatteryLevel(int port);
QORCOM_API bool Drumal_SendCommand(const char* command, char waitForReply, char* buffer, int port);
QORCOM_API bool Drumal_SendIRCode(unsigned p1, unsigned p2, unsigned p3, int length, const void* data, int port);
QORCOM_API bool Drumal_LearnIRCode(bool modeB, void* buffer, int* size, int port);

/* Pellam family: remotes on the USB driver's pipes, device type 6. */
QORCOM_API void Pellam_GetLastError(char* text);
QORCOM_API void Pellam_GetJobName(char* name);
QORCOM_API int Pellam_GetProgress(void);
QORCOM_API bool Pellam_GetProductInformation(int ignored, char* buffer, int port);
QORCOM_API bool Pellam_GetBootInformation(int ignored, char* buffer, int port);
QORCOM_API bool Pellam_GetApplicationInformation(int ignored, char* buffer, int port);
QORCOM_API bool Pellam_GetCFinformation(int index, char* buffer, int port);
QORCOM_API int Pellam_GetBatteryLevel(int port);
QORCOM_API bool Pellam_SendCommand(const char* command, char waitForReply, char* buffer, int port);
QORCOM_API bool Pellam_SendCommandEx(const char* command, char waitForReply, char* buffer, int port, int timeoutMs);
QORCOM_API bool Pellam_SendIRCode(unsigned p1, unsigned p2, unsigned p3, int length, const void* data, int port);
QORCOM_API bool Pellam_StopIRCode(int port);
QORCOM_API bool Pellam_LearnIRCode(bool modeB, void* buffer, int* size, int port);
QORCOM_API bool Pellam_GetBootInformationFromBOOT(char* buffer, int port);
QORCOM_API bool Pellam_CatchBoot(int port);
QORCOM_API bool Pellam_OpenConnection(void);
QORCOM_API bool Pellam_CloseConnection(void);
QORCOM_API bool Pellam_ReadLine(char* buffer, int size);
QORCOM_API int Pellam_ReadTerm(char* buffer, int maxLength, int terminator);
QORCOM_API bool Pellam_Write(const void* data, int length, int* written);
QORCOM_API bool Pellam_WriteByte(char value);
QORCOM_API void Pellam_SetVID(unsigned short vendorId);
QORCOM_API void Pellam_SetPID(unsigned short productId);

/* Ketrin family: remotes on the USB driver's pipes, device type 7. */
QORCOM_API void Ketrin_GetLastError(char* text);
QORCOM_API void Ketrin_GetJobName(char* name);
QORCOM_API int Ketrin_GetProgress(void);
QORCOM_API bool Ketrin_GetProductInformation(int ignored, char* buffer, int port);
QORCOM_API bool Ketrin_GetBootInformation(int ignored, char* buffer, int port);
QORCOM_API bool Ketrin_GetApplicationInformation(int ignored, char* buffer, int port);
QORCOM_API bool Ketrin_GetCFinformation(int index, char* buffer, int port);
QORCOM_API int Ketrin_GetBatteryLevel(int port);
QORCOM_API bool Ketrin_SendCommand(const char* command, char waitForReply, char* buffer, int port);
QORCOM_API bool Ketrin_SendCommandEx(const char* command, char waitForReply, char* buffer, int port, int timeoutMs);
QORCOM_API bool Ketrin_SendIRCode(unsigned p1, unsigned p2, unsigned p3, int length, const void* data, int port);
QORCOM_API bool Ketrin_StopIRCode(int port);
QORCOM_API bool Ketrin_LearnIRCode(bool modeB, void* buffer, int* size, int port);
QORCOM_API bool Ketrin_GetBootInformationFromBOOT(char* buffer, int port);
QORCOM_API bool Ketrin_CatchBoot(int port);
QORCOM_API bool Ketrin_OpenConnection(void);
QORCOM_API bool Ketrin_CloseConnection(void);
QORCOM_API bool Ketrin_ReadLine(char* buffer, int size);
QORCOM_API int Ketrin_ReadTerm(char* buffer, int maxLength, int terminator);
QORCOM_API bool Ketrin_Write(const void* data, int length, int* written);
QORCOM_API bool Ketrin_WriteByte(char value);
QORCOM_API void Ketrin_SetVID(unsigned short vendorId);
QORCOM_API void Ketrin_SetPID(unsigned short productId);

#ifdef __cplusplus
}
#endif

#endif /* QORCOM_H */
