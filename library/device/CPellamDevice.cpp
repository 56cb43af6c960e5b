#include "library/device/CPellamDevice.h"

#include "library/link/CUsbPipePort.h"

// The device classes use the driver's first interface class.
CPellamDevice::CPellamDevice() { m_port = std::make_unique<CUsbPipePort>(2); }

CPellamDevice::~CPellamDevice() { m_port.reset(); }
