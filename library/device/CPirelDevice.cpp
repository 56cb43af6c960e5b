/*
 * Pirel remotes get an HID link, and their clear step erases only the flasher's file area.
 */
#include "library/device/CPirelDevice.h"

#include "library/flash/CFlasher.h"
#include "library/link/CHidPort.h"

CPirelDevice::CPirelDevice(int deviceType) : m_deviceType(deviceType) { m_port = std::make_unique<CHidPort>(); }

CPirelDevice::~CPirelDevice() { m_port.reset(); }

bool CPirelDevice::ClearTarget(CFlasher& flasher) { return flasher.ClearFileArea(); }
