// Reading over USB HID: region 2 in blocks of the size the boot loader
// offers, each compressed by it (zlib or run-length) and fetched in parts of
// the link's read size, then decoded into the image.
#pragma once

#include <cstdint>

#include "library/flash/CHexloadJobContext.h"

namespace hexload::compressed_read_job {

// Asks for the boot loader's read parameters.
void Start(CHexloadJobContext& job);
// Takes the parameters (zlib or run-length, a block size that fits the
// buffer) and asks for the first block.
void OnParameters(CHexloadJobContext& job, int command, const std::uint8_t* data, int length);
// The block's compression ratio in hundredths: the first part is fetched.
void OnBlockRatio(CHexloadJobContext& job, int command, const std::uint8_t* data, int length);
// A part of the block's stream: the next part, or the block decoded and the
// next block asked for.
void OnBlockPart(CHexloadJobContext& job, int command, const std::uint8_t* data, int length);

}  // namespace hexload::compressed_read_job
