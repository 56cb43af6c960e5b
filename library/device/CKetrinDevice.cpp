#include "library/device/CKetrinDevice.h"

#include "library/link/CUsbPipePort.h"

// The device classes use the driver's first interface class.
CKetrinDevice::CKetrinDevice() { m_port = std::make_unique<CUsbPipePort>(2); }

CKetrinDevice::~CKetrinDevice() { m_port.reset(); }
