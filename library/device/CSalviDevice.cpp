/*
 * Gives Salvi remotes a serial port as their link and releases it when destroyed.
 */
#include "library/device/CSalviDevice.h"

#include "library/link/CSerialPort.h"

CSalviDevice::CSalviDevice() { m_port = std::make_unique<CSerialPort>(); }

CSalviDevice::~CSalviDevice() { m_port.reset(); }
