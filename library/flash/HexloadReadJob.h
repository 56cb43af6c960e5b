// Reading on serial and full-speed USB: region 2 asked for in requests of
// the link's read size, each reply's bytes added to the image at the address
// the reply names.
#pragma once

#include <cstdint>

#include "library/flash/CHexloadJobContext.h"

namespace hexload::read_job {

void Start(CHexloadJobContext& job);
// A reply: status, address, count (u16 on full-speed USB, u8 elsewhere) and
// the bytes; no bytes for a range that reads as erased flash.
void OnReply(CHexloadJobContext& job, int command, const std::uint8_t* data, int length);

}  // namespace hexload::read_job
