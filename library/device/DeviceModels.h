// What each device type number means: the one table that decides by it.
//
// The generic exports' dispatch, the device objects (their link, boot-loader
// rate and clear step), the flasher's link kind, the configuration base
// address, the tools and the updater all ask this table; nothing else turns a
// type number into behaviour. A new model of an existing family is one more
// row; a new family also needs its device class and its exports.
//
// Plain constants only, so that the programs above the library can read it
// without linking the library's layers.
#pragma once

#include <array>
#include <cstdint>

#include "library/flash/HexloadTypes.h"
#include "platform/UsbIds.h"

// The model families, one device class and one export prefix each.
enum class QorFamily { kOstra, kSalvi, kVesko, kPirel, kOstrel, kPellam, kKetrin };

// The link of the command protocol.
enum class DeviceLink { kSerial, kUsbHid, kUsbPipe };

// What a firmware or configuration download clears before it writes.
enum class ClearKind {
  kWholeTarget,  // the whole flash, the other file included
  kFileArea,     // only the area of the file being written
};

// The USB ids a model's remote shows: the application firmware's product
// ids (tried in order) and its boot loader's. Zero where there is none.
struct DeviceUsbIds {
  std::uint16_t vendorId = 0;
  std::array<std::uint16_t, 2> productIds{};
  std::array<std::uint16_t, 2> bootProductIds{};
};

struct DeviceModel {
  int type;
  QorFamily family;
  const char* name;  // the family's name, its exports' prefix without the '_'
  DeviceLink link;
  int bootBaud;          // the boot loader's rate, handed to the flasher
  int flashTarget;       // the flash link's target kind (HEXLOAD_TARGET_...)
  std::uint32_t cfBase;  // where the remote keeps its configuration file
  ClearKind clear;
  // The family whose device the generic catch-boot and hand-over use: the
  // serial models all reach their boot loader as Ostra does.
  QorFamily bootEntry;
  DeviceUsbIds usb;
  // The family's firmware takes an empty IR code as nothing to send: its
  // export succeeds without opening the link.
  bool emptyIrCodeIsNothing;

  // The updater writes the firmware and then the configuration (kept or the
  // package's default): a model whose downloads clear the whole flash would
  // lose one to the other, so the updater does not take it.
  constexpr bool UpdaterMayUpdate() const { return clear == ClearKind::kFileArea; }
};

namespace device_models {

constexpr DeviceUsbIds kNoUsb{};
namespace ids = qor::platform;
constexpr DeviceUsbIds kHidIds{ids::kRemoteVendorId,
                               {ids::kHidProductId1, ids::kHidProductId2},
                               {ids::kHidProductId1, ids::kHidProductId2}};
// The application firmware on the driver's first interface class, the boot
// loader on its second.
constexpr DeviceUsbIds kPipeIds{
    ids::kRemoteVendorId, {ids::kPipeClassFirstProductId, 0}, {ids::kPipeClassSecondProductId, 0}};

using enum QorFamily;
using enum DeviceLink;
using enum ClearKind;

// Indexed by the type number.
inline constexpr std::array<DeviceModel, 8> kRows = {{
    {0, kOstra, "Ostra", kSerial, 115200, HEXLOAD_TARGET_SERIAL, 0xF00000, kWholeTarget, kOstra, kNoUsb,
     false},
    {1, kSalvi, "Salvi", kSerial, 115200, HEXLOAD_TARGET_SERIAL, 0xF00000, kWholeTarget, kOstra, kNoUsb,
     false},
    {2, kVesko, "Vesko", kSerial, 115200, HEXLOAD_TARGET_SERIAL, 0xF00000, kWholeTarget, kOstra, kNoUsb,
     false},
    {3, kPirel, "Pirel", kUsbHid, 57600, HEXLOAD_TARGET_HID, 0xC00000, kFileArea, kPirel, kHidIds, false},
    {4, kOstrel, "Ostrel", kSerial, 115200, HEXLOAD_TARGET_SERIAL, 0xE00000, kFileArea, kOstra, kNoUsb,
     false},
    {5, kPirel, "Pirel", kUsbHid, 57600, HEXLOAD_TARGET_HID, 0x800000, kFileArea, kPirel, kHidIds, false},
    {6, kPellam, "Pellam", kUsbPipe, 115200, HEXLOAD_TARGET_FULLUSB, 0x200000, kFileArea, kPellam, kPipeIds,
     true},
    {7, kKetrin, "Ketrin", kUsbPipe, 115200, HEXLOAD_TARGET_FULLUSB_VARIANT2, 0x200000, kFileArea, kKetrin,
     kPipeIds, true},
}};

constexpr bool RowsInTypeOrder() {
  for (std::size_t i = 0; i < kRows.size(); ++i) {
    if (kRows[i].type != static_cast<int>(i)) return false;
  }
  return true;
}
static_assert(RowsInTypeOrder(), "a row's place is its type number");

}  // namespace device_models

// The row of `type`; null for a number that names no model.
constexpr const DeviceModel* FindDeviceModel(int type) {
  if (type < 0 || type >= static_cast<int>(device_models::kRows.size())) return nullptr;
  return &device_models::kRows[static_cast<std::size_t>(type)];
}

// The row of `type`, where a number that names no model counts as type 0
// (as the generic dispatch treats it).
constexpr const DeviceModel& DeviceModelFor(int type) {
  const DeviceModel* model = FindDeviceModel(type);
  return model != nullptr ? *model : device_models::kRows[0];
}

// The first row of a family: the type its device objects are built with
// unless a caller names another.
constexpr const DeviceModel& FamilyModel(QorFamily family) {
  for (const DeviceModel& model : device_models::kRows) {
    if (model.family == family) return model;
  }
  return device_models::kRows[0];
}

// Every row, in type order.
constexpr const std::array<DeviceModel, 8>& DeviceModels() {
  return device_models::kRows;
}
