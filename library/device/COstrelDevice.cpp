#include "library/device/COstrelDevice.h"

#include "library/link/CSerialPort.h"

COstrelDevice::COstrelDevice() { m_port = std::make_unique<CSerialPort>(); }

COstrelDevice::~COstrelDevice() { m_port.reset(); }
