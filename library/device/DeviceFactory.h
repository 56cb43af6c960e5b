// The device object of a model family, for the exports that choose the
// family at run time (the generic family's dispatch by device type).
#pragma once

#include <memory>

#include "library/device/CRemoteDevice.h"

// A new device object of `family`; a Pirel device is built with `pirelType`.
std::unique_ptr<CRemoteDevice> NewDevice(QorFamily family, int pirelType);
