// Queries of a running remote: identification, configuration area, battery,
// and arbitrary commands. Each opens the device's link on `port`, wakes the
// remote, asks, and closes the link again. Nothing of a failed query is
// written to the caller's buffer.
#pragma once

#include "library/device/CRemoteDevice.h"

bool GetProductInformation(CRemoteDevice& device, char* buffer, int port);
bool GetBootInformation(CRemoteDevice& device, char* buffer, int port);
bool GetApplicationInformation(CRemoteDevice& device, char* buffer, int port);
// index < 0: the whole "GCFI" reply; otherwise field `index` of it.
bool GetCFinformation(CRemoteDevice& device, int index, char* buffer, int port);
// The level; -1 when it cannot be read, 0 when the remote did not wake up.
int GetBatteryLevel(CRemoteDevice& device, int port);
// waitForReply 1: send and collect the reply into `buffer`; any other value:
// only send. The link is opened with `timeoutMs`.
bool SendCommandQuery(CRemoteDevice& device, const char* command, char waitForReply, char* buffer, int port,
                      int timeoutMs);
