/*
 * Maps a model family to a newly allocated device object that the caller owns; only the Pirel
 * family takes a constructor argument, its type.
 */
#include "library/device/DeviceFactory.h"

#include "library/device/CKetrinDevice.h"
#include "library/device/COstraDevice.h"
#include "library/device/COstrelDevice.h"
#include "library/device/CPellamDevice.h"
#include "library/device/CPirelDevice.h"
#include "library/device/CSalviDevice.h"
#include "library/device/CVeskoDevice.h"

std::unique_ptr<CRemoteDevice> NewDevice(QorFamily family, int pirelType) {
  switch (family) {
    case QorFamily::kOstra:
      return std::make_unique<COstraDevice>();
    case QorFamily::kSalvi:
      return std::make_unique<CSalviDevice>();
    case QorFamily::kVesko:
      return std::make_unique<CVeskoDevice>();
    case QorFamily::kPirel:
      return std::make_unique<CPirelDevice>(pirelType);
    case QorFamily::kOstrel:
      return std::make_unique<COstrelDevice>();
    case QorFamily::kPellam:
      return std::make_unique<CPellamDevice>();
    case QorFamily::kKetrin:
      return std::make_unique<CKetrinDevice>();
  }
  // A family value outside the listed cases, reachable only by a cast, leaves the switch and gets
  // an Ostra device, so every path returns an object.
  return std::make_unique<COstraDevice>();
}
