/*
 * Gives Ostra remotes a serial link, which the destructor releases.
 */
#include "library/device/COstraDevice.h"

#include "library/link/CSerialPort.h"

COstraDevice::COstraDevice() { m_port = std::make_unique<CSerialPort>(); }

COstraDevice::~COstraDevice() { m_port.reset(); }
