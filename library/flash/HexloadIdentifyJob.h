// The identify poll: sent at every tick while no job is queued, it keeps the
// identity (boot status and version, texts, regions 0 and 1) up to date and
// tells whether a boot loader answers at all.
#pragma once

#include <cstdint>

#include "library/flash/CHexloadJobContext.h"

namespace hexload::identify_job {

// The identify command, which carries no data.
void Start(CHexloadJobContext& job);
// Fills the identity from the reply.
void OnReply(CHexloadJobContext& job, int command, const std::uint8_t* data, int length);
// Boot status 2: the boot loader did not answer.
void OnTimeout(CHexloadJobContext& job);

}  // namespace hexload::identify_job
