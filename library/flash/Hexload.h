// The HEXLOAD_ functions: the flash module's C-style face over the library's
// instance (Hexload()). Texts returned are error texts: null, or an empty
// string, means success.
#pragma once

#include <cstdint>
#include <string>

#include "library/flash/CHexload.h"

inline void HEXLOAD_SetTargetKind(int kind) { Hexload().SetTargetKind(kind); }
inline const char* HEXLOAD_InitCom(int port, int baud) { return Hexload().InitCom(port, baud); }
inline const char* HEXLOAD_ExitCom() { return Hexload().ExitCom(); }

inline std::string HEXLOAD_Clear() { return Hexload().Clear(); }
inline std::string HEXLOAD_Program() { return Hexload().Program(); }
inline std::string HEXLOAD_Validate() { return Hexload().Validate(); }
inline std::string HEXLOAD_Checksum() { return Hexload().Checksum(); }
inline std::string HEXLOAD_Read(std::uint32_t start, std::uint32_t length) {
  return Hexload().Read(start, length);
}
inline std::string HEXLOAD_ClearFileArea() { return Hexload().ClearFileArea(); }
inline std::string HEXLOAD_ClearArea(std::uint32_t start, std::uint32_t length) {
  return Hexload().ClearArea(start, length);
}
inline std::string HEXLOAD_FindSegment(const char* id) { return Hexload().FindSegment(id); }
inline std::string HEXLOAD_FindSegmentAfter(const char* id) { return Hexload().FindSegmentAfter(id); }
inline std::string HEXLOAD_SetSegmentValid(const char* id) { return Hexload().SetSegmentValid(id); }
inline std::string HEXLOAD_FindSegmentAfterAddress(std::uint32_t address) {
  return Hexload().FindSegmentAfterAddress(address);
}
inline std::string HEXLOAD_Reboot() { return Hexload().Reboot(); }
inline std::string HEXLOAD_GetNextSector(std::uint32_t address) { return Hexload().GetNextSector(address); }

inline int HEXLOAD_GetJobCount() { return Hexload().Jobs().Count(); }
inline int HEXLOAD_GetProgress() { return Hexload().Jobs().Progress(); }
// "Idle" with an empty queue, otherwise the running job's name.
inline const char* HEXLOAD_GetJobName() { return Hexload().Jobs().Name(); }
// A copy of the module's error text; empty when there is none.
inline std::string HEXLOAD_GetError() { return Hexload().Jobs().Error(); }
// "Comunication was canceled", and every queued job dropped.
inline void HEXLOAD_Cancel() { Hexload().Jobs().Cancel(); }
