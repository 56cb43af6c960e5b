// The checksum job: the boot loader's CRC-16 over the image's range and
// region 1 (or over exactly the range of a read-back), asked for block by
// block; the reply to the last block carries the checksum.
//
// Each block request is acknowledged first, then answered. On serial and USB
// HID the reply is awaited for the command table's result wait after the
// acknowledgement; when that runs out, boot loaders from version 234 on are
// asked for the block again, older ones get the whole checksum started over.
#pragma once

#include <cstdint>

#include "library/flash/CHexloadJobContext.h"

namespace hexload::checksum_job {

// From this boot version on a checksum block whose reply is late is asked
// for again.
constexpr int kRepeatVersion = 234;

// The start command, without data; its reply asks for the first block.
void Start(CHexloadJobContext& job);
void OnAck(CHexloadJobContext& job, int command);
// A block's reply: the next block, or the end of the job with the target's
// checksum.
void OnReply(CHexloadJobContext& job, int command, const std::uint8_t* data, int length);
void AckWaitExpired(CHexloadJobContext& job);

}  // namespace hexload::checksum_job
