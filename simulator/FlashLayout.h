// What qorsim asks of a profile's flash before it starts a remote: a flash
// that exists, lies within the 32-bit address space and is made of whole
// sectors, and every range the remote reports or keeps (region 0, region 1,
// the configuration area and space) inside it. A profile that describes no
// usable flash would otherwise start a remote that fails later, in the middle
// of a host's transfer, far from its cause.
//
// CRemote itself takes any profile: in-process tests place a configuration
// area outside the flash on purpose.
#pragma once

#include <string>

#include "CRemoteProfile.h"

namespace qor::sim {

// An empty text, or the first problem as "<where>: <what came>; expected
// <what>". <where> is where the key at fault got its value last
// (CRemoteProfile::origins), "profile" for a value set in code.
std::string FlashLayoutProblem(const CRemoteProfile& profile);

}  // namespace qor::sim
