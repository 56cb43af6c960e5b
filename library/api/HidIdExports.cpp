// The vendor and product ids that every later HID discovery looks for,
// whichever family's name was used: one function under three names each.
#include "library/link/CHidPort.h"
#include "qorcom.h"

extern "C" QORCOM_API void Pellam_SetVID(unsigned short vendorId) {
  g_hidVendorId.store(vendorId);
}
extern "C" QORCOM_API void Pellam_SetPID(unsigned short productId) {
  g_hidProductIds[0].store(productId);
}
extern "C" QORCOM_API void Ketrin_SetVID(unsigned short) __attribute__((alias("Pellam_SetVID")));
extern "C" QORCOM_API void Pirel_SetVID(unsigned short) __attribute__((alias("Pellam_SetVID")));
extern "C" QORCOM_API void Ketrin_SetPID(unsigned short) __attribute__((alias("Pellam_SetPID")));
extern "C" QORCOM_API void Pirel_SetPID(unsigned short) __attribute__((alias("Pellam_SetPID")));
