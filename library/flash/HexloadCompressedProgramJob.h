// Programming over USB HID: the image in blocks of the size agreed with the
// boot loader, each compressed with zlib and sent as a stream (u32 address,
// u32 compressed length, the compressed bytes) in program frames, closed by
// the end-of-block command.
#pragma once

#include <cstdint>

#include "library/flash/CHexloadJobContext.h"

namespace hexload::compressed_program_job {

// Compressed bytes of one program frame.
constexpr int kCompressedChunk = 1018;

// Proposes the parameters agreed last (0 and 0 at first); the boot loader
// answers with its own.
void Start(CHexloadJobContext& job);
// Takes the boot loader's parameters (zlib, a block size that fits the
// buffer) and sends the first block.
void OnParameters(CHexloadJobContext& job, int command, const std::uint8_t* data, int length);
// After the acknowledgement of a program frame: the next part of the
// stream, or the end of the block.
void SendNextChunk(CHexloadJobContext& job);
// After the acknowledgement of the end of a block: the next block, or the
// end of the job when the image has no more.
void CompressNextBlock(CHexloadJobContext& job);
// A reply to a program frame: the stream was refused.
void OnProgramReply(CHexloadJobContext& job, int command, const std::uint8_t* data, int length);

}  // namespace hexload::compressed_program_job
