// device_model.h over the library's table of device models.
#include <cstdio>
#include <string>

#include "device_model.h"
#include "library/device/DeviceModels.h"

namespace {

device_link LinkOf(DeviceLink link) {
  switch (link) {
    case DeviceLink::kUsbHid:
      return DEVICE_LINK_USB_HID;
    case DeviceLink::kUsbPipe:
      return DEVICE_LINK_USB_PIPE;
    case DeviceLink::kSerial:
      break;
  }
  return DEVICE_LINK_SERIAL;
}

// The first row of `model`'s family: where the family is listed.
bool FirstOfItsFamily(const DeviceModel& model) {
  return &FamilyModel(model.family) == &model;
}

}  // namespace

extern "C" int device_model_known(int type) {
  return FindDeviceModel(type) != nullptr ? 1 : 0;
}

extern "C" device_link device_model_link(int type) {
  return LinkOf(DeviceModelFor(type).link);
}

extern "C" void device_model_choices(char* out, size_t size) {
  // A family of several numbers is listed once, at its first: "3 or 5 Pirel".
  std::string list;
  for (const DeviceModel& model : DeviceModels()) {
    if (!FirstOfItsFamily(model)) continue;
    if (!list.empty()) list += ", ";
    std::string numbers;
    for (const DeviceModel& same : DeviceModels()) {
      if (same.family != model.family) continue;
      numbers += (numbers.empty() ? "" : " or ") + std::to_string(same.type);
    }
    list += numbers + " " + model.name;
  }
  if (size > 0) {
    std::snprintf(out, size, "from %d to %d (%s)", DeviceModels().front().type, DeviceModels().back().type,
                  list.c_str());
  }
}
