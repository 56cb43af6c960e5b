// The model table against the device objects it describes: a row that
// disagrees with its class would send a remote the wrong link, rate or clear.
#include <gtest/gtest.h>

#include "library/device/DeviceFactory.h"
#include "library/device/DeviceModels.h"
#include "library/link/CHidPort.h"
#include "library/link/CSerialPort.h"
#include "library/link/CUsbPipePort.h"

namespace {

DeviceLink LinkOf(CCommPort* port) {
  if (dynamic_cast<CSerialPort*>(port) != nullptr) return DeviceLink::kSerial;
  if (dynamic_cast<CHidPort*>(port) != nullptr) return DeviceLink::kUsbHid;
  EXPECT_NE(dynamic_cast<CUsbPipePort*>(port), nullptr);
  return DeviceLink::kUsbPipe;
}

TEST(DeviceModels, EveryRowsDeviceReportsItsTypeLinkAndBootRate) {
  for (const DeviceModel& model : DeviceModels()) {
    const auto device = NewDevice(model.family, model.type);
    EXPECT_EQ(device->GetDeviceType(), model.type) << model.name;
    EXPECT_EQ(device->GetBootBaudRate(), model.bootBaud) << model.name;
    EXPECT_EQ(LinkOf(device->Port()), model.link) << model.name;
    EXPECT_EQ(device->CfBase(), model.cfBase) << model.name << " keeps its own configuration base until told";
    EXPECT_EQ(&FamilyModel(model.family), &DeviceModelFor(device->Model().type)) << model.name;
  }
}

TEST(DeviceModels, NumbersThatNameNoModelCountAsOstra) {
  for (const int type : {-1, 8, 1000}) {
    EXPECT_EQ(FindDeviceModel(type), nullptr) << type;
    EXPECT_EQ(DeviceModelFor(type).family, QorFamily::kOstra) << type;
  }
  // A Pirel device built with such a number keeps it, and its flash link
  // follows that number's row: the serial one.
  const auto pirel = NewDevice(QorFamily::kPirel, 9);
  EXPECT_EQ(pirel->GetDeviceType(), 9);
  EXPECT_EQ(DeviceModelFor(pirel->GetDeviceType()).flashTarget, HEXLOAD_TARGET_SERIAL);
}

TEST(DeviceModels, OnlyModelsThatKeepTheOtherFileAreUpdated) {
  for (const DeviceModel& model : DeviceModels()) {
    EXPECT_EQ(model.UpdaterMayUpdate(), model.type >= 3) << model.name;
  }
}

}  // namespace
