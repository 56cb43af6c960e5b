/*
 * qorcom.h - C interface of the touchscreen remote communication library.
 *
 * Nine families of functions, told apart by their prefix: one per remote
 * model family (Ostra_, Salvi_, Vesko_, Ostrel_, Pirel_, Pellam_, Ketrin_,
 * Drumal_) and the generic Tavix_ family, whose functions take a device type
 * number as their last argument and forward to the family it selects.
 *
 * Every call is self-contained: it opens the port it is given, talks to the
 * remote and closes the port again (CatchBoot and Tavix_InitCom leave the
 * boot loader's link open for DownloadMOTCF). "COM<n>" ports resolve through
 * the environment variable QORCOM_COM<n> (else /dev/ttyS<n-1>).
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
/* Writes the text of the last recorded error (60 bytes hold every text). */
QORCOM_API void Tavix_GetLastError(char* text, int type);
/* Writes the name of the running flash job, an empty text when none runs. */
QORCOM_API void Tavix_GetJobName(char* name, int type);
/* Progress of the running flash job, 0 to 100 (0 when none runs). */
QORCOM_API int Tavix_GetProgress(int type);
/* The remote's product identification (its "GPID" reply). */
QORCOM_API bool Tavix_GetProductInformation(int ignored, char* buffer, int port, int type);
/* The boot loader version as the application reports it ("GBOV"). */
QORCOM_API bool Tavix_GetBootInformation(int ignored, char* buffer, int port, int type);
/* The application firmware version ("GAPV"). */
QORCOM_API bool Tavix_GetApplicationInformation(int ignored, char* buffer, int port, int type);
/* Field `index` of the configuration area information ("GCFI"); index < 0: the whole reply. */
QORCOM_API bool Tavix_GetCFinformation(int index, char* buffer, int port, int type);
/* The battery level ("GBLV"); -1 when it cannot be read, 0 when the remote does not wake up. */
QORCOM_API int Tavix_GetBatteryLevel(int port, int type);
/* Sends a command; waitForReply 1 collects its reply into buffer (link time-out 1000 ms). */
QORCOM_API bool Tavix_SendCommand(const char* command, char waitForReply, char* buffer, int port, int type);
/* As SendCommand, with the link time-out in milliseconds. */
QORCOM_API bool Tavix_SendCommandEx(const char* command, char waitForReply, char* buffer, int port, int timeoutMs, int type);
/* Sends an IR code of `length` bytes with the parameters p1, p2, p3. */
QORCOM_API bool Tavix_SendIRCode(unsigned p1, unsigned p2, unsigned p3, int length, const void* data, int port, int type);
/* Stops the IR transmitter. */
QORCOM_API bool Tavix_StopIRCode(int port, int type);
/* Learns an IR code into buffer; *size is its capacity in and the learnt length out. */
QORCOM_API bool Tavix_LearnIRCode(bool modeB, void* buffer, int* size, int port, int type);
/* "ProductID: %s , BootVersion: %d" from the running boot loader. */
QORCOM_API bool Tavix_GetBootInformationFromBOOT(char* buffer, int port, int type);
/* Pirel's CatchBoot for 3 and 5, Pellam's for 6, Ketrin's for 7, Ostra's for every other type. */
QORCOM_API bool Tavix_CatchBoot(int port, int type);
/* Keeps `type` as the Pirel subtype, then the family's DownloadCF. */
QORCOM_API bool Tavix_DownloadCF(const char* path, int port, int type);
/* Writes a configuration file after "BOOT", clearing the target first. */
QORCOM_API bool Tavix_DownloadCF_NoAPPErase(const char* path, int port, int type);
/* Writes a configuration file through the boot loader, which already runs. */
QORCOM_API bool Tavix_RepairCF(const char* path, int port, int type);
/* Writes a firmware image (S-records or Intel hex) after "BOOT". */
QORCOM_API bool Tavix_DownloadMOT(const char* path, int port, int type);
/* Writes a file at the program start over the boot-loader link CatchBoot or Tavix_InitCom left open. */
QORCOM_API bool Tavix_DownloadMOTCF(const char* path, int port, int type);
/* Writes a firmware image through the boot loader, which already runs. */
QORCOM_API bool Tavix_RepairMOT(const char* path, int port, int type);
/* Writes a file at the program start through the boot loader, which already runs. */
QORCOM_API bool Tavix_RepairMOTCF(const char* path, int port, int type);
/* Keeps `type` as the Pirel subtype, then the family's UploadCF. */
QORCOM_API bool Tavix_UploadCF(const char* path, int port, int type);
/* As DownloadCF; a null path returns 0 with no error code. */
QORCOM_API bool Tavix_DownloadCFext(const char* path, int port, int type);
/* As DownloadMOT; a null path returns 0 with no error code. */
QORCOM_API bool Tavix_DownloadMOText(const char* path, int port, int type);
/* Keeps `type` as the Pirel subtype, then the family's UploadCFext. */
QORCOM_API bool Tavix_UploadCFext(const char* path, int port, int type);
/* "BOOT", then the boot loader's link left open for DownloadMOTCF (Pirel, Pellam, Ketrin or Ostra). */
QORCOM_API bool Tavix_InitCom(int port, int type);
/* The updater's configuration download; the configuration address follows `type`. */
QORCOM_API bool Tavix_DownloadCFbyUpdater(const char* path, int port, int type);
/* Writes a file at cfBase through a Pirel device of type `type` (kept as the subtype). */
QORCOM_API bool Tavix_DownloadMisc(const char* path, int port, int type, unsigned cfBase);
/* Reads `length` bytes from cfBase into a file through a Pirel device of type `type`. */
QORCOM_API bool Tavix_UploadMisc(const char* path, int port, int type, unsigned cfBase, unsigned length);
/* Makes a remote whose boot loader runs start its application (6 and 7; true at once for the others). */
QORCOM_API bool Tavix_RebootUsingBoot(int port, int type);
/* Waits up to timeoutMs for the remote's first text (its start-up report) and copies it into buffer. */
QORCOM_API bool Tavix_WaitForMessage(char* buffer, int port, int type, unsigned timeoutMs);

/* Ostra family: serial remotes, device type 0. */
/* Writes the text of the last recorded error (60 bytes hold every text). */
QORCOM_API void Ostra_GetLastError(char* text);
/* Writes the name of the running flash job, an empty text when none runs. */
QORCOM_API void Ostra_GetJobName(char* name);
/* Progress of the running flash job, 0 to 100 (0 when none runs). */
QORCOM_API int Ostra_GetProgress(void);
/* The remote's product identification (its "GPID" reply). */
QORCOM_API bool Ostra_GetProductInformation(int ignored, char* buffer, int port);
/* The boot loader version as the application reports it ("GBOV"). */
QORCOM_API bool Ostra_GetBootInformation(int ignored, char* buffer, int port);
/* The application firmware version ("GAPV"). */
QORCOM_API bool Ostra_GetApplicationInformation(int ignored, char* buffer, int port);
/* Field `index` of the configuration area information ("GCFI"); index < 0: the whole reply. */
QORCOM_API bool Ostra_GetCFinformation(int index, char* buffer, int port);
/* The battery level ("GBLV"); -1 when it cannot be read, 0 when the remote does not wake up. */
QORCOM_API int Ostra_GetBatteryLevel(int port);
/* Sends a command; waitForReply 1 collects its reply into buffer (link time-out 1000 ms). */
QORCOM_API bool Ostra_SendCommand(const char* command, char waitForReply, char* buffer, int port);
/* As SendCommand, with the link time-out in milliseconds. */
QORCOM_API bool Ostra_SendCommandEx(const char* command, char waitForReply, char* buffer, int port, int timeoutMs);
/* Sends an IR code of `length` bytes with the parameters p1, p2, p3. */
QORCOM_API bool Ostra_SendIRCode(unsigned p1, unsigned p2, unsigned p3, int length, const void* data, int port);
/* Stops the IR transmitter. */
QORCOM_API bool Ostra_StopIRCode(int port);
/* Learns an IR code into buffer; *size is its capacity in and the learnt length out. */
QORCOM_API bool Ostra_LearnIRCode(bool modeB, void* buffer, int* size, int port);
/* "ProductID: %s , BootVersion: %d" from the running boot loader. */
QORCOM_API bool Ostra_GetBootInformationFromBOOT(char* buffer, int port);
/* Opens the link to a running boot loader and leaves it open (for DownloadMOTCF). */
QORCOM_API bool Ostra_CatchBoot(int port);
/* Writes a configuration file after "DLCF" (the remote erases its area itself). */
QORCOM_API bool Ostra_DownloadCF(const char* path, int port);
/* Writes a configuration file after "BOOT", clearing the target first. */
QORCOM_API bool Ostra_DownloadCF_NoAPPErase(const char* path, int port);
/* Writes a configuration file through the boot loader, which already runs. */
QORCOM_API bool Ostra_RepairCF(const char* path, int port);
/* Writes a firmware image (S-records or Intel hex) after "BOOT". */
QORCOM_API bool Ostra_DownloadMOT(const char* path, int port);
/* Writes a file at the program start over the boot-loader link CatchBoot or Tavix_InitCom left open. */
QORCOM_API bool Ostra_DownloadMOTCF(const char* path, int port);
/* Writes a firmware image through the boot loader, which already runs. */
QORCOM_API bool Ostra_RepairMOT(const char* path, int port);
/* Writes a file at the program start through the boot loader, which already runs. */
QORCOM_API bool Ostra_RepairMOTCF(const char* path, int port);
/* Reads the configuration area into a file (after "ULCF"). */
QORCOM_API bool Ostra_UploadCF(const char* path, int port);
/* As DownloadCF; a null path returns 0 with no error code. */
QORCOM_API bool Ostra_DownloadCFext(const char* path, int port);
/* As DownloadMOT; a null path returns 0 with no error code. */
QORCOM_API bool Ostra_DownloadMOText(const char* path, int port);
/* As UploadCF; a null path returns 0 with no error code. */
QORCOM_API bool Ostra_UploadCFext(const char* path, int port);

/* Salvi family: serial remotes, device type 1. */
/* Writes the text of the last recorded error (60 bytes hold every text). */
QORCOM_API void Salvi_GetLastError(char* text);
/* Writes the name of the running flash job, an empty text when none runs. */
QORCOM_API void Salvi_GetJobName(char* name);
/* Progress of the running flash job, 0 to 100 (0 when none runs). */
QORCOM_API int Salvi_GetProgress(void);
/* The remote's product identification (its "GPID" reply). */
QORCOM_API bool Salvi_GetProductInformation(int ignored, char* buffer, int port);
/* The boot loader version as the application reports it ("GBOV"). */
QORCOM_API bool Salvi_GetBootInformation(int ignored, char* buffer, int port);
/* The application firmware version ("GAPV"). */
QORCOM_API bool Salvi_GetApplicationInformation(int ignored, char* buffer, int port);
/* Field `index` of the configuration area information ("GCFI"); index < 0: the whole reply. */
QORCOM_API bool Salvi_GetCFinformation(int index, char* buffer, int port);
/* The battery level ("GBLV"); -1 when it cannot be read, 0 when the remote does not wake up. */
QORCOM_API int Salvi_GetBatteryLevel(int port);
/* Sends a command; waitForReply 1 collects its reply into buffer (link time-out 1000 ms). */
QORCOM_API bool Salvi_SendCommand(const char* command, char waitForReply, char* buffer, int port);
/* As SendCommand, with the link time-out in milliseconds. */
QORCOM_API bool Salvi_SendCommandEx(const char* command, char waitForReply, char* buffer, int port, int timeoutMs);
/* Sends an IR code of `length` bytes with the parameters p1, p2, p3. */
QORCOM_API bool Salvi_SendIRCode(unsigned p1, unsigned p2, unsigned p3, int length, const void* data, int port);
/* Stops the IR transmitter. */
QORCOM_API bool Salvi_StopIRCode(int port);
/* Learns an IR code into buffer; *size is its capacity in and the learnt length out. */
QORCOM_API bool Salvi_LearnIRCode(bool modeB, void* buffer, int* size, int port);
/* "ProductID: %s , BootVersion: %d" from the running boot loader. */
QORCOM_API bool Salvi_GetBootInformationFromBOOT(char* buffer, int port);
/* Writes a configuration file after "DLCF" (the remote erases its area itself). */
QORCOM_API bool Salvi_DownloadCF(const char* path, int port);
/* Writes a configuration file after "BOOT", clearing the target first. */
QORCOM_API bool Salvi_DownloadCF_NoAPPErase(const char* path, int port);
/* Writes a configuration file through the boot loader, which already runs. */
QORCOM_API bool Salvi_RepairCF(const char* path, int port);
/* Writes a firmware image (S-records or Intel hex) after "BOOT". */
QORCOM_API bool Salvi_DownloadMOT(const char* path, int port);
/* Writes a file at the program start over the boot-loader link CatchBoot or Tavix_InitCom left open. */
QORCOM_API bool Salvi_DownloadMOTCF(const char* path, int port);
/* Writes a firmware image through the boot loader, which already runs. */
QORCOM_API bool Salvi_RepairMOT(const char* path, int port);
/* Writes a file at the program start through the boot loader, which already runs. */
QORCOM_API bool Salvi_RepairMOTCF(const char* path, int port);
/* Reads the configuration area into a file (after "ULCF"). */
QORCOM_API bool Salvi_UploadCF(const char* path, int port);
/* As DownloadCF; a null path returns 0 with no error code. */
QORCOM_API bool Salvi_DownloadCFext(const char* path, int port);
/* As DownloadMOT; a null path returns 0 with no error code. */
QORCOM_API bool Salvi_DownloadMOText(const char* path, int port);
/* As UploadCF; a null path returns 0 with no error code. */
QORCOM_API bool Salvi_UploadCFext(const char* path, int port);

/* Vesko family: serial remotes, device type 2. */
/* Writes the text of the last recorded error (60 bytes hold every text). */
QORCOM_API void Vesko_GetLastError(char* text);
/* Writes the name of the running flash job, an empty text when none runs. */
QORCOM_API void Vesko_GetJobName(char* name);
/* Progress of the running flash job, 0 to 100 (0 when none runs). */
QORCOM_API int Vesko_GetProgress(void);
/* The remote's product identification (its "GPID" reply). */
QORCOM_API bool Vesko_GetProductInformation(int ignored, char* buffer, int port);
/* The boot loader version as the application reports it ("GBOV"). */
QORCOM_API bool Vesko_GetBootInformation(int ignored, char* buffer, int port);
/* The application firmware version ("GAPV"). */
QORCOM_API bool Vesko_GetApplicationInformation(int ignored, char* buffer, int port);
/* Field `index` of the configuration area information ("GCFI"); index < 0: the whole reply. */
QORCOM_API bool Vesko_GetCFinformation(int index, char* buffer, int port);
/* The battery level ("GBLV"); -1 when it cannot be read, 0 when the remote does not wake up. */
QORCOM_API int Vesko_GetBatteryLevel(int port);
/* Sends a command; waitForReply 1 collects its reply into buffer (link time-out 1000 ms). */
QORCOM_API bool Vesko_SendCommand(const char* command, char waitForReply, char* buffer, int port);
/* As SendCommand, with the link time-out in milliseconds. */
QORCOM_API bool Vesko_SendCommandEx(const char* command, char waitForReply, char* buffer, int port, int timeoutMs);
/* Sends an IR code of `length` bytes with the parameters p1, p2, p3. */
QORCOM_API bool Vesko_SendIRCode(unsigned p1, unsigned p2, unsigned p3, int length, const void* data, int port);
/* Stops the IR transmitter. */
QORCOM_API bool Vesko_StopIRCode(int port);
/* Learns an IR code into buffer; *size is its capacity in and the learnt length out. */
QORCOM_API bool Vesko_LearnIRCode(bool modeB, void* buffer, int* size, int port);
/* "ProductID: %s , BootVersion: %d" from the running boot loader. */
QORCOM_API bool Vesko_GetBootInformationFromBOOT(char* buffer, int port);
/* Writes a configuration file after "DLCF" (the remote erases its area itself). */
QORCOM_API bool Vesko_DownloadCF(const char* path, int port);
/* Writes a configuration file after "BOOT", clearing the target first. */
QORCOM_API bool Vesko_DownloadCF_NoAPPErase(const char* path, int port);
/* Writes a configuration file through the boot loader, which already runs. */
QORCOM_API bool Vesko_RepairCF(const char* path, int port);
/* Writes a firmware image (S-records or Intel hex) after "BOOT". */
QORCOM_API bool Vesko_DownloadMOT(const char* path, int port);
/* Writes a file at the program start over the boot-loader link CatchBoot or Tavix_InitCom left open. */
QORCOM_API bool Vesko_DownloadMOTCF(const char* path, int port);
/* Writes a firmware image through the boot loader, which already runs. */
QORCOM_API bool Vesko_RepairMOT(const char* path, int port);
/* Writes a file at the program start through the boot loader, which already runs. */
QORCOM_API bool Vesko_RepairMOTCF(const char* path, int port);
/* Reads the configuration area into a file (after "ULCF"). */
QORCOM_API bool Vesko_UploadCF(const char* path, int port);
/* As DownloadCF; a null path returns 0 with no error code. */
QORCOM_API bool Vesko_DownloadCFext(const char* path, int port);
/* As DownloadMOT; a null path returns 0 with no error code. */
QORCOM_API bool Vesko_DownloadMOText(const char* path, int port);
/* As UploadCF; a null path returns 0 with no error code. */
QORCOM_API bool Vesko_UploadCFext(const char* path, int port);

/* Ostrel family: serial remotes, device type 4. */
/* Writes the text of the last recorded error (60 bytes hold every text). */
QORCOM_API void Ostrel_GetLastError(char* text);
/* Writes the name of the running flash job, an empty text when none runs. */
QORCOM_API void Ostrel_GetJobName(char* name);
/* Progress of the running flash job, 0 to 100 (0 when none runs). */
QORCOM_API int Ostrel_GetProgress(void);
/* The remote's product identification (its "GPID" reply). */
QORCOM_API bool Ostrel_GetProductInformation(int ignored, char* buffer, int port);
/* The boot loader version as the application reports it ("GBOV"). */
QORCOM_API bool Ostrel_GetBootInformation(int ignored, char* buffer, int port);
/* The application firmware version ("GAPV"). */
QORCOM_API bool Ostrel_GetApplicationInformation(int ignored, char* buffer, int port);
/* Field `index` of the configuration area information ("GCFI"); index < 0: the whole reply. */
QORCOM_API bool Ostrel_GetCFinformation(int index, char* buffer, int port);
/* The battery level ("GBLV"); -1 when it cannot be read, 0 when the remote does not wake up. */
QORCOM_API int Ostrel_GetBatteryLevel(int port);
/* Sends a command; waitForReply 1 collects its reply into buffer (link time-out 1000 ms). */
QORCOM_API bool Ostrel_SendCommand(const char* command, char waitForReply, char* buffer, int port);
/* As SendCommand, with the link time-out in milliseconds. */
QORCOM_API bool Ostrel_SendCommandEx(const char* command, char waitForReply, char* buffer, int port, int timeoutMs);
/* Sends an IR code of `length` bytes with the parameters p1, p2, p3. */
QORCOM_API bool Ostrel_SendIRCode(unsigned p1, unsigned p2, unsigned p3, int length, const void* data, int port);
/* Stops the IR transmitter. */
QORCOM_API bool Ostrel_StopIRCode(int port);
/* Learns an IR code into buffer; *size is its capacity in and the learnt length out. */
QORCOM_API bool Ostrel_LearnIRCode(bool modeB, void* buffer, int* size, int port);
/* "ProductID: %s , BootVersion: %d" from the running boot loader. */
QORCOM_API bool Ostrel_GetBootInformationFromBOOT(char* buffer, int port);
/* Opens the link to a running boot loader and leaves it open (for DownloadMOTCF). */
QORCOM_API bool Ostrel_CatchBoot(int port);
/* Writes a configuration file after "DLCF" (the remote erases its area itself). */
QORCOM_API bool Ostrel_DownloadCF(const char* path, int port);
/* Writes a configuration file after "BOOT", clearing the target first. */
QORCOM_API bool Ostrel_DownloadCF_NoAPPErase(const char* path, int port);
/* Writes a configuration file through the running boot loader, clearing 0x10FFFF bytes first. */
QORCOM_API bool Ostrel_RepairCF(const char* path, int port);
/* Writes a firmware image (S-records or Intel hex) after "BOOT". */
QORCOM_API bool Ostrel_DownloadMOT(const char* path, int port);
/* Writes a file at the program start over the boot-loader link CatchBoot or Tavix_InitCom left open. */
QORCOM_API bool Ostrel_DownloadMOTCF(const char* path, int port);
/* Writes a firmware image through the boot loader, which already runs. */
QORCOM_API bool Ostrel_RepairMOT(const char* path, int port);
/* Writes a file at the program start through the boot loader, which already runs. */
QORCOM_API bool Ostrel_RepairMOTCF(const char* path, int port);
/* Reads the configuration area into a file (after "ULCF"). */
QORCOM_API bool Ostrel_UploadCF(const char* path, int port);
/* As DownloadCF; a null path returns 0 with no error code. */
QORCOM_API bool Ostrel_DownloadCFext(const char* path, int port);
/* As DownloadMOT; a null path returns 0 with no error code. */
QORCOM_API bool Ostrel_DownloadMOText(const char* path, int port);
/* As UploadCF; a null path returns 0 with no error code. */
QORCOM_API bool Ostrel_UploadCFext(const char* path, int port);

/* Pirel family: USB HID remotes, device type 3 (or 5). */
/* Writes the text of the last recorded error (60 bytes hold every text). */
QORCOM_API void Pirel_GetLastError(char* text);
/* Writes the name of the running flash job, an empty text when none runs. */
QORCOM_API void Pirel_GetJobName(char* name);
/* Progress of the running flash job, 0 to 100 (0 when none runs). */
QORCOM_API int Pirel_GetProgress(void);
/* The remote's product identification (its "GPID" reply). */
QORCOM_API bool Pirel_GetProductInformation(int ignored, char* buffer, int port);
/* The boot loader version as the application reports it ("GBOV"). */
QORCOM_API bool Pirel_GetBootInformation(int ignored, char* buffer, int port);
/* The application firmware version ("GAPV"). */
QORCOM_API bool Pirel_GetApplicationInformation(int ignored, char* buffer, int port);
/* Field `index` of the configuration area information ("GCFI"); index < 0: the whole reply. */
QORCOM_API bool Pirel_GetCFinformation(int index, char* buffer, int port);
/* The battery level ("GBLV"); -1 when it cannot be read, 0 when the remote does not wake up. */
QORCOM_API int Pirel_GetBatteryLevel(int port);
/* Sends a command; waitForReply 1 collects its reply into buffer (link time-out 1000 ms). */
QORCOM_API bool Pirel_SendCommand(const char* command, char waitForReply, char* buffer, int port);
/* As SendCommand, with the link time-out in milliseconds. */
QORCOM_API bool Pirel_SendCommandEx(const char* command, char waitForReply, char* buffer, int port, int timeoutMs);
/* Sends an IR code of `length` bytes with the parameters p1, p2, p3. */
QORCOM_API bool Pirel_SendIRCode(unsigned p1, unsigned p2, unsigned p3, int length, const void* data, int port);
/* Stops the IR transmitter. */
QORCOM_API bool Pirel_StopIRCode(int port);
/* Learns an IR code into buffer; *size is its capacity in and the learnt length out. */
QORCOM_API bool Pirel_LearnIRCode(bool modeB, void* buffer, int* size, int port);
/* "ProductID: %s , BootVersion: %d" from the running boot loader. */
QORCOM_API bool Pirel_GetBootInformationFromBOOT(char* buffer, int port);
/* Opens the link to a running boot loader and leaves it open (for DownloadMOTCF). */
QORCOM_API bool Pirel_CatchBoot(int port);
/* Writes a configuration file after "DLCF", as a device of the kept subtype (3 until set). */
QORCOM_API bool Pirel_DownloadCF(const char* path, int port);
/* Writes a configuration file after "BOOT", clearing the target first. */
QORCOM_API bool Pirel_DownloadCF_NoAPPErase(const char* path, int port);
/* Writes a configuration file through the boot loader, which already runs. */
QORCOM_API bool Pirel_RepairCF(const char* path, int port);
/* Writes a firmware image (S-records or Intel hex) after "BOOT". */
QORCOM_API bool Pirel_DownloadMOT(const char* path, int port);
/* Writes a file at the program start over the boot-loader link CatchBoot or Tavix_InitCom left open. */
QORCOM_API bool Pirel_DownloadMOTCF(const char* path, int port);
/* Writes a firmware image through the boot loader, which already runs. */
QORCOM_API bool Pirel_RepairMOT(const char* path, int port);
/* Writes a file at the program start through the boot loader, which already runs. */
QORCOM_API bool Pirel_RepairMOTCF(const char* path, int port);
/* Reads the configuration area into a file (after "ULCF"), as a device of the kept subtype. */
QORCOM_API bool Pirel_UploadCF(const char* path, int port);
/* As DownloadCF; a null path returns 0 with no error code. */
QORCOM_API bool Pirel_DownloadCFext(const char* path, int port);
/* As DownloadMOT; a null path returns 0 with no error code. */
QORCOM_API bool Pirel_DownloadMOText(const char* path, int port);
/* As UploadCF (kept subtype); a null path returns 0 with no error code. */
QORCOM_API bool Pirel_UploadCFext(const char* path, int port);
/* Opens the family's raw connection (port 3, 19200 baud); an earlier one is closed first. */
QORCOM_API bool Pirel_OpenConnection(void);
/* Closes the raw connection. */
QORCOM_API bool Pirel_CloseConnection(void);
/* Reads one line from the raw connection (at most size - 1 characters). */
QORCOM_API bool Pirel_ReadLine(char* buffer, int size);
/* Reads up to `terminator` (at most maxLength bytes, 1023 at most); returns the count. */
QORCOM_API int Pirel_ReadTerm(char* buffer, int maxLength, int terminator);
/* Writes bytes to the raw connection. */
QORCOM_API bool Pirel_Write(const void* data, int length, int* written);
/* Writes one byte to the raw connection. */
QORCOM_API bool Pirel_WriteByte(char value);
/* Sets the USB vendor id the HID remotes are looked for with (shared by all families). */
QORCOM_API void Pirel_SetVID(unsigned short vendorId);
/* Sets the first USB product id the HID remotes are looked for with (shared by all families). */
QORCOM_API void Pirel_SetPID(unsigned short productId);

/* Drumal family: the Pirel functions under a second name. */
/* Writes the text of the last recorded error (60 bytes hold every text). */
QORCOM_API void Drumal_GetLastError(char* text);
/* Writes the name of the running flash job, an empty text when none runs. */
QORCOM_API void Drumal_GetJobName(char* name);
/* Progress of the running flash job, 0 to 100 (0 when none runs). */
QORCOM_API int Drumal_GetProgress(void);
/* The remote's product identification (its "GPID" reply). */
QORCOM_API bool Drumal_GetProductInformation(int ignored, char* buffer, int port);
/* The boot loader version as the application reports it ("GBOV"). */
QORCOM_API bool Drumal_GetBootInformation(int ignored, char* buffer, int port);
/* The application firmware version ("GAPV"). */
QORCOM_API bool Drumal_GetApplicationInformation(int ignored, char* buffer, int port);
/* Field `index` of the configuration area information ("GCFI"); index < 0: the whole reply. */
QORCOM_API bool Drumal_GetCFinformation(int index, char* buffer, int port);
/* The battery level ("GBLV"); -1 when it cannot be read, 0 when the remote does not wake up. */
QORCOM_API int Drumal_GetBatteryLevel(int port);
/* Sends a command; waitForReply 1 collects its reply into buffer (link time-out 1000 ms). */
QORCOM_API bool Drumal_SendCommand(const char* command, char waitForReply, char* buffer, int port);
/* Sends an IR code of `length` bytes with the parameters p1, p2, p3. */
QORCOM_API bool Drumal_SendIRCode(unsigned p1, unsigned p2, unsigned p3, int length, const void* data, int port);
/* Learns an IR code into buffer; *size is its capacity in and the learnt length out. */
QORCOM_API bool Drumal_LearnIRCode(bool modeB, void* buffer, int* size, int port);
/* Writes a configuration file after "DLCF" (the remote erases its area itself). */
QORCOM_API bool Drumal_DownloadCF(const char* path, int port);
/* Writes a firmware image (S-records or Intel hex) after "BOOT". */
QORCOM_API bool Drumal_DownloadMOT(const char* path, int port);
/* Writes a file at the program start over the boot-loader link CatchBoot or Tavix_InitCom left open. */
QORCOM_API bool Drumal_DownloadMOTCF(const char* path, int port);
/* Writes a firmware image through the boot loader, which already runs. */
QORCOM_API bool Drumal_RepairMOT(const char* path, int port);
/* Writes a file at the program start through the boot loader, which already runs. */
QORCOM_API bool Drumal_RepairMOTCF(const char* path, int port);
/* Reads the configuration area into a file (after "ULCF"). */
QORCOM_API bool Drumal_UploadCF(const char* path, int port);

/* Pellam family: remotes on the USB driver's pipes, device type 6. */
/* Writes the text of the last recorded error (60 bytes hold every text). */
QORCOM_API void Pellam_GetLastError(char* text);
/* Writes the name of the running flash job, an empty text when none runs. */
QORCOM_API void Pellam_GetJobName(char* name);
/* Progress of the running flash job, 0 to 100 (0 when none runs). */
QORCOM_API int Pellam_GetProgress(void);
/* The remote's product identification (its "GPID" reply). */
QORCOM_API bool Pellam_GetProductInformation(int ignored, char* buffer, int port);
/* The boot loader version as the application reports it ("GBOV"). */
QORCOM_API bool Pellam_GetBootInformation(int ignored, char* buffer, int port);
/* The application firmware version ("GAPV"). */
QORCOM_API bool Pellam_GetApplicationInformation(int ignored, char* buffer, int port);
/* Field `index` of the configuration area information ("GCFI"); index < 0: the whole reply. */
QORCOM_API bool Pellam_GetCFinformation(int index, char* buffer, int port);
/* The battery level ("GBLV"); -1 when it cannot be read, 0 when the remote does not wake up. */
QORCOM_API int Pellam_GetBatteryLevel(int port);
/* Sends a command; waitForReply 1 collects its reply into buffer (link time-out 1000 ms). */
QORCOM_API bool Pellam_SendCommand(const char* command, char waitForReply, char* buffer, int port);
/* As SendCommand, with the link time-out in milliseconds. */
QORCOM_API bool Pellam_SendCommandEx(const char* command, char waitForReply, char* buffer, int port, int timeoutMs);
/* Sends an IR code of `length` bytes with the parameters p1, p2, p3. */
QORCOM_API bool Pellam_SendIRCode(unsigned p1, unsigned p2, unsigned p3, int length, const void* data, int port);
/* Stops the IR transmitter. */
QORCOM_API bool Pellam_StopIRCode(int port);
/* Learns an IR code into buffer; *size is its capacity in and the learnt length out. */
QORCOM_API bool Pellam_LearnIRCode(bool modeB, void* buffer, int* size, int port);
/* "ProductID: %s , BootVersion: %d" from the running boot loader. */
QORCOM_API bool Pellam_GetBootInformationFromBOOT(char* buffer, int port);
/* Opens the link to a running boot loader and leaves it open (for DownloadMOTCF). */
QORCOM_API bool Pellam_CatchBoot(int port);
/* Writes a configuration file ("GVCF" and "PARK DN", else "GCFI" and "BOOT"); waits for the restart. */
QORCOM_API bool Pellam_DownloadCF(const char* path, int port);
/* Writes a configuration file after "BOOT", clearing the target first. */
QORCOM_API bool Pellam_DownloadCF_NoAPPErase(const char* path, int port);
/* Writes a configuration file through the running boot loader, up to the segment "DB". */
QORCOM_API bool Pellam_RepairCF(const char* path, int port);
/* Writes a firmware image (S-records or Intel hex) after "BOOT". */
QORCOM_API bool Pellam_DownloadMOT(const char* path, int port);
/* Writes a file at the program start over the boot-loader link CatchBoot or Tavix_InitCom left open. */
QORCOM_API bool Pellam_DownloadMOTCF(const char* path, int port);
/* Writes a firmware image through the boot loader, which already runs. */
QORCOM_API bool Pellam_RepairMOT(const char* path, int port);
/* Writes a file at the program start through the boot loader, which already runs. */
QORCOM_API bool Pellam_RepairMOTCF(const char* path, int port);
/* Reads the configuration area into a file ("GVCF" and "PARK UP", else "GCFI" and "BOOT"). */
QORCOM_API bool Pellam_UploadCF(const char* path, int port);
/* As DownloadCF; a null path returns 0 with no error code. */
QORCOM_API bool Pellam_DownloadCFext(const char* path, int port);
/* As DownloadMOT; a null path returns 0 with no error code. */
QORCOM_API bool Pellam_DownloadMOText(const char* path, int port);
/* As UploadCF; a null path returns 0 with no error code. */
QORCOM_API bool Pellam_UploadCFext(const char* path, int port);
/* Opens the family's raw connection (port 3, 19200 baud); an earlier one is closed first. */
QORCOM_API bool Pellam_OpenConnection(void);
/* Closes the raw connection. */
QORCOM_API bool Pellam_CloseConnection(void);
/* Reads one line from the raw connection (at most size - 1 characters). */
QORCOM_API bool Pellam_ReadLine(char* buffer, int size);
/* Reads up to `terminator` (at most maxLength bytes, 1023 at most); returns the count. */
QORCOM_API int Pellam_ReadTerm(char* buffer, int maxLength, int terminator);
/* Writes bytes to the raw connection. */
QORCOM_API bool Pellam_Write(const void* data, int length, int* written);
/* Writes one byte to the raw connection. */
QORCOM_API bool Pellam_WriteByte(char value);
/* Sets the USB vendor id the HID remotes are looked for with (shared by all families). */
QORCOM_API void Pellam_SetVID(unsigned short vendorId);
/* Sets the first USB product id the HID remotes are looked for with (shared by all families). */
QORCOM_API void Pellam_SetPID(unsigned short productId);

/* Ketrin family: remotes on the USB driver's pipes, device type 7. */
/* Writes the text of the last recorded error (60 bytes hold every text). */
QORCOM_API void Ketrin_GetLastError(char* text);
/* Writes the name of the running flash job, an empty text when none runs. */
QORCOM_API void Ketrin_GetJobName(char* name);
/* Progress of the running flash job, 0 to 100 (0 when none runs). */
QORCOM_API int Ketrin_GetProgress(void);
/* The remote's product identification (its "GPID" reply). */
QORCOM_API bool Ketrin_GetProductInformation(int ignored, char* buffer, int port);
/* The boot loader version as the application reports it ("GBOV"). */
QORCOM_API bool Ketrin_GetBootInformation(int ignored, char* buffer, int port);
/* The application firmware version ("GAPV"). */
QORCOM_API bool Ketrin_GetApplicationInformation(int ignored, char* buffer, int port);
/* Field `index` of the configuration area information ("GCFI"); index < 0: the whole reply. */
QORCOM_API bool Ketrin_GetCFinformation(int index, char* buffer, int port);
/* The battery level ("GBLV"); -1 when it cannot be read, 0 when the remote does not wake up. */
QORCOM_API int Ketrin_GetBatteryLevel(int port);
/* Sends a command; waitForReply 1 collects its reply into buffer (link time-out 1000 ms). */
QORCOM_API bool Ketrin_SendCommand(const char* command, char waitForReply, char* buffer, int port);
/* As SendCommand, with the link time-out in milliseconds. */
QORCOM_API bool Ketrin_SendCommandEx(const char* command, char waitForReply, char* buffer, int port, int timeoutMs);
/* Sends an IR code of `length` bytes with the parameters p1, p2, p3. */
QORCOM_API bool Ketrin_SendIRCode(unsigned p1, unsigned p2, unsigned p3, int length, const void* data, int port);
/* Stops the IR transmitter. */
QORCOM_API bool Ketrin_StopIRCode(int port);
/* Learns an IR code into buffer; *size is its capacity in and the learnt length out. */
QORCOM_API bool Ketrin_LearnIRCode(bool modeB, void* buffer, int* size, int port);
/* "ProductID: %s , BootVersion: %d" from the running boot loader. */
QORCOM_API bool Ketrin_GetBootInformationFromBOOT(char* buffer, int port);
/* Opens the link to a running boot loader and leaves it open (for DownloadMOTCF). */
QORCOM_API bool Ketrin_CatchBoot(int port);
/* Writes a configuration file and its compressed backup ("GVCF" and "PARK DN", else "BOOT"). */
QORCOM_API bool Ketrin_DownloadCF(const char* path, int port);
/* Writes a configuration file after "BOOT", clearing the target first. */
QORCOM_API bool Ketrin_DownloadCF_NoAPPErase(const char* path, int port);
/* Writes a configuration file and its backup through the running boot loader. */
QORCOM_API bool Ketrin_RepairCF(const char* path, int port);
/* Writes a firmware image (S-records or Intel hex) after "BOOT". */
QORCOM_API bool Ketrin_DownloadMOT(const char* path, int port);
/* Writes a file at the program start over the boot-loader link CatchBoot or Tavix_InitCom left open. */
QORCOM_API bool Ketrin_DownloadMOTCF(const char* path, int port);
/* Writes a firmware image through the boot loader, which already runs. */
QORCOM_API bool Ketrin_RepairMOT(const char* path, int port);
/* Writes a file at the program start through the boot loader, which already runs. */
QORCOM_API bool Ketrin_RepairMOTCF(const char* path, int port);
/* Reads the configuration area into a file ("GVCF" and "PARK UP", else "GCFI" and "BOOT"). */
QORCOM_API bool Ketrin_UploadCF(const char* path, int port);
/* As DownloadCF; a null path returns 0 with no error code. */
QORCOM_API bool Ketrin_DownloadCFext(const char* path, int port);
/* As DownloadMOT; a null path returns 0 with no error code. */
QORCOM_API bool Ketrin_DownloadMOText(const char* path, int port);
/* As UploadCF; a null path returns 0 with no error code. */
QORCOM_API bool Ketrin_UploadCFext(const char* path, int port);
/* Opens the family's raw connection (port 3, 19200 baud); an earlier one is closed first. */
QORCOM_API bool Ketrin_OpenConnection(void);
/* Closes the raw connection. */
QORCOM_API bool Ketrin_CloseConnection(void);
/* Reads one line from the raw connection (at most size - 1 characters). */
QORCOM_API bool Ketrin_ReadLine(char* buffer, int size);
/* Reads up to `terminator` (at most maxLength bytes, 1023 at most); returns the count. */
QORCOM_API int Ketrin_ReadTerm(char* buffer, int maxLength, int terminator);
/* Writes bytes to the raw connection. */
QORCOM_API bool Ketrin_Write(const void* data, int length, int* written);
/* Writes one byte to the raw connection. */
QORCOM_API bool Ketrin_WriteByte(char value);
/* Sets the USB vendor id the HID remotes are looked for with (shared by all families). */
QORCOM_API void Ketrin_SetVID(unsigned short vendorId);
/* Sets the first USB product id the HID remotes are looked for with (shared by all families). */
QORCOM_API void Ketrin_SetPID(unsigned short productId);

#ifdef __cplusplus
}
#endif

#endif /* QORCOM_H */
