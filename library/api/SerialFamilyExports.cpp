// Exports of the four serial model families.
#include "library/api/FamilyOperations.h"
#include "library/device/COstraDevice.h"
#include "library/device/COstrelDevice.h"
#include "library/device/CSalviDevice.h"
#include "library/device/CVeskoDevice.h"
#include "qorcom.h"

#define QOR_FAMILY_EXPORTS(prefix, Device)                                              \
  extern "C" QORCOM_API void prefix##GetJobName(char* name) { FamilyGetJobName<Device>(name); } \
  extern "C" QORCOM_API int prefix##GetProgress(void) { return FamilyGetProgress<Device>(); }

QOR_FAMILY_EXPORTS(Ostra_, COstraDevice)
QOR_FAMILY_EXPORTS(Salvi_, CSalviDevice)
QOR_FAMILY_EXPORTS(Vesko_, CVeskoDevice)
QOR_FAMILY_EXPORTS(Ostrel_, COstrelDevice)
