// The HEXLOAD_ functions: the flash module's C-style face over the library's
// instance (Hexload()). Texts returned are error texts; an empty text means
// success.
#pragma once

#include <string>

#include "library/flash/CHexload.h"

inline int HEXLOAD_GetJobCount() { return Hexload().Jobs().Count(); }
inline int HEXLOAD_GetProgress() { return Hexload().Jobs().Progress(); }
// "Idle" with an empty queue, otherwise the running job's name.
inline const char* HEXLOAD_GetJobName() { return Hexload().Jobs().Name(); }
// A copy of the module's error text; empty when there is none.
inline std::string HEXLOAD_GetError() { return Hexload().Jobs().Error(); }
// "Comunication was canceled", and every queued job dropped.
inline void HEXLOAD_Cancel() { Hexload().Jobs().Cancel(); }
