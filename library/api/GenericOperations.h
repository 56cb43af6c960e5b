// The generic family's operations that have no model-family counterpart:
// each builds the device object for a device type itself.
//
// On Windows WaitForMessage, DownloadCFbyUpdater, DownloadMisc and
// UploadMisc made the library's framework module state current for the
// call (InitCom and RebootUsingBoot did not); Linux has no module state.
#pragma once

#include <memory>

#include "library/device/CRemoteDevice.h"

// The device object of the family of `type`'s model (any other number:
// Ostra's); a Pirel device is built with `pirelType`.
std::unique_ptr<CRemoteDevice> NewDeviceForType(int type, int pirelType);

// Waits up to `timeoutMs` for the first text the remote sends (its start-up
// report after a restart), sending nothing: reopens the link while it does
// not open or nothing comes. Copies the whole text into `buffer`; error 102
// when nothing came in time (at once for a time-out of 0).
bool WaitForMessage(char* buffer, int port, int type, unsigned timeoutMs);

// Puts a remote that runs its application into its boot loader ("BOOT") and
// opens the flasher on it, leaving the boot-loader link open for the calls
// that follow. The device is the model's boot entry (DeviceModels.h: every
// serial model reaches its boot loader as Ostra does). Records no code of
// its own.
bool InitCom(int port, int type);

// The updater's configuration download: the base address follows `type`,
// the device is built as for WaitForMessage (Pirel with type 3).
bool DownloadCFbyUpdater(const char* path, int port, int type);

// A remote whose boot loader runs starts its application (Pirel built with
// `type` itself). Records no code of its own beyond the device's.
bool RebootUsingBoot(int port, int type);

// A file written at `cfBase`, or `length` bytes from `cfBase` read into a
// file, through a Pirel device of type `type`; both keep `cfBase` as the
// configuration base address and `type` as the Pirel subtype.
bool DownloadMisc(const char* path, int port, int type, unsigned cfBase);
bool UploadMisc(const char* path, int port, int type, unsigned cfBase, unsigned length);
