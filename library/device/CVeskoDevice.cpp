/*
 * Gives Vesko remotes a serial port as their link and releases it when destroyed.
 */
#include "library/device/CVeskoDevice.h"

#include "library/link/CSerialPort.h"

CVeskoDevice::CVeskoDevice() { m_port = std::make_unique<CSerialPort>(); }

CVeskoDevice::~CVeskoDevice() { m_port.reset(); }
