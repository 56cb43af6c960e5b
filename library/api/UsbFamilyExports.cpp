// Exports of the three USB model families and of Drumal, which is Pirel
// under a second name.
#include "library/api/ConnectionExports.h"
#include "library/api/FamilyExports.h"
#include "library/link/CHidPort.h"

QOR_DEFINE_FAMILY_EXPORTS(Pirel_, CPirelDevice)
QOR_DEFINE_FAMILY_EXPORTS(Pellam_, CPellamDevice)
QOR_DEFINE_FAMILY_EXPORTS(Ketrin_, CKetrinDevice)

// Pirel's configuration transfers (not DownloadCFext) build their device
// with the kept subtype, so that a generic call for type 5 reaches a type-5
// device.
QOR_DEFINE_TRANSFER_EXPORTS(Pirel_, CPirelDevice, g_pirelSubtype.load())
QOR_DEFINE_TRANSFER_EXPORTS(Pellam_, CPellamDevice, FamilyTraits<CPellamDevice>::kDefaultDeviceType)
QOR_DEFINE_TRANSFER_EXPORTS(Ketrin_, CKetrinDevice, FamilyTraits<CKetrinDevice>::kDefaultDeviceType)

QOR_DEFINE_CATCH_BOOT_EXPORT(Pirel_, CPirelDevice)
QOR_DEFINE_CATCH_BOOT_EXPORT(Pellam_, CPellamDevice)
QOR_DEFINE_CATCH_BOOT_EXPORT(Ketrin_, CKetrinDevice)

QOR_DEFINE_CONNECTION_EXPORTS(Pirel_, CPirelDevice)
QOR_DEFINE_CONNECTION_EXPORTS(Pellam_, CPellamDevice)
QOR_DEFINE_CONNECTION_EXPORTS(Ketrin_, CKetrinDevice)

// The vendor and product ids apply to every later HID discovery, whichever
// family's name was used: one function under three names.
extern "C" QORCOM_API void Pellam_SetVID(unsigned short vendorId) { g_hidVendorId.store(vendorId); }
extern "C" QORCOM_API void Pellam_SetPID(unsigned short productId) { g_hidProductIds[0].store(productId); }
extern "C" QORCOM_API void Ketrin_SetVID(unsigned short) __attribute__((alias("Pellam_SetVID")));
extern "C" QORCOM_API void Pirel_SetVID(unsigned short) __attribute__((alias("Pellam_SetVID")));
extern "C" QORCOM_API void Ketrin_SetPID(unsigned short) __attribute__((alias("Pellam_SetPID")));
extern "C" QORCOM_API void Pirel_SetPID(unsigned short) __attribute__((alias("Pellam_SetPID")));
