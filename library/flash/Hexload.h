// The HEXLOAD_ functions still called by the device layer and the tools: a
// C-style face over the library's flash module instance (Hexload()), for
// the progress of the running job. Everything else goes to the module
// itself, or to a CFlasher over it.
#pragma once

#include "library/flash/CHexload.h"

inline int HEXLOAD_GetJobCount() { return Hexload().Jobs().Count(); }
inline int HEXLOAD_GetProgress() { return Hexload().Jobs().Progress(); }
// "Idle" with an empty queue, otherwise the running job's name.
inline const char* HEXLOAD_GetJobName() { return Hexload().Jobs().Name(); }
