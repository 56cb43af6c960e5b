// Exports of the four serial model families.
#include "library/api/FamilyExports.h"
#include "library/device/COstraDevice.h"
#include "library/device/COstrelDevice.h"
#include "library/device/CSalviDevice.h"
#include "library/device/CVeskoDevice.h"

// The family macro is expanded for four serial families. The transfer macro is given each family's
// FamilyTraits kDefaultDeviceType as its device type. Only Ostra and Ostrel get a catch-boot
// export here.
QOR_DEFINE_FAMILY_EXPORTS(Ostra_, COstraDevice)
QOR_DEFINE_FAMILY_EXPORTS(Salvi_, CSalviDevice)
QOR_DEFINE_FAMILY_EXPORTS(Vesko_, CVeskoDevice)
QOR_DEFINE_FAMILY_EXPORTS(Ostrel_, COstrelDevice)

QOR_DEFINE_TRANSFER_EXPORTS(Ostra_, COstraDevice, FamilyTraits<COstraDevice>::kDefaultDeviceType)
QOR_DEFINE_TRANSFER_EXPORTS(Salvi_, CSalviDevice, FamilyTraits<CSalviDevice>::kDefaultDeviceType)
QOR_DEFINE_TRANSFER_EXPORTS(Vesko_, CVeskoDevice, FamilyTraits<CVeskoDevice>::kDefaultDeviceType)
QOR_DEFINE_TRANSFER_EXPORTS(Ostrel_, COstrelDevice, FamilyTraits<COstrelDevice>::kDefaultDeviceType)

QOR_DEFINE_CATCH_BOOT_EXPORT(Ostra_, COstraDevice)
QOR_DEFINE_CATCH_BOOT_EXPORT(Ostrel_, COstrelDevice)
