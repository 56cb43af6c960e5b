/*
 * Drives compressed programming as a chain of callbacks that share job.compression. Start proposes
 * parameters, and OnParameters checks the boot loader's answer and compresses the first block.
 * SendNextChunk sends that block's stream one frame per acknowledgement, and CompressNextBlock
 * takes the next image data once the end of the block is acknowledged. nextBlockAddress carries
 * the read position from block to block, and streamOffset the send position within a block.
 * Progress counts the compressed bytes sent, scaled by each block's ratio and capped at the image
 * size.
 */
#include "library/flash/HexloadCompressedProgramJob.h"

#include <algorithm>

#include "library/flash/HexloadCommands.h"
#include "library/flash/HexloadZlib.h"
#include "library/image/CHexFile.h"

namespace hexload::compressed_program_job {

using Job = CHexloadJobContext;

// Resets the counters and begins at region 0's start. The parameters proposed are whatever
// parameterSize and parameterSignature still hold from the last agreement.
void Start(Job& job) {
  Job::Compression& z = job.compression;
  job.queue.SetProgress(0);
  job.done = 0;
  z.compressedLength = 0;
  z.plainLength = 0;
  job.total = job.image.GetSize();
  z.nextBlockAddress = job.identity.Region(0).start;
  job.Send(HEXLOAD_CMD_PROGRAM_PARAMETERS,
           Job::Request().U32(z.parameterSize).U32(z.parameterSignature).Data());
}

void OnParameters(Job& job, int, const std::uint8_t* data, int length) {
  if (job.Short(HEXLOAD_CMD_PROGRAM_PARAMETERS, length, 8)) return;
  const std::uint32_t size = Job::U32At(data);
  const std::uint32_t signature = Job::U32At(data + 4);
  // A size of 0 would give blocks of nothing, one after another for ever.
  if (size == 0 || size > Job::kPlainBufferSize || signature != Job::kSignatureZlib) {
    job.Abort(Job::Format("Compression parameters not supported: Size = %d, Signature: %s",
                          static_cast<int>(size), Job::SignatureText(data + 4).c_str()));
    return;
  }
  job.compression.parameterSize = size;
  job.compression.parameterSignature = signature;
  CompressNextBlock(job);
}

void CompressNextBlock(Job& job) {
  Job::Compression& z = job.compression;
  std::uint32_t address = static_cast<std::uint32_t>(z.nextBlockAddress);
  const std::uint8_t* bytes = nullptr;
  // Once nextBlockAddress reaches kAddressSpace, no more data is asked for and the job ends.
  const int available = z.nextBlockAddress < Job::kAddressSpace ? job.image.GetNextData(&bytes, &address) : 0;
  if (available <= 0) {
    job.Done();
    return;
  }
  // A block is at most the agreed size: 3000 bytes available with a size of 1024 give n = 1024,
  // and the next call starts 1024 bytes further on.
  const std::uint32_t n = std::min<std::uint32_t>(available, z.parameterSize);
  z.blockAddress = address;
  z.plainLength = n;
  // The sum is taken in 64 bits, so a block ending at the top of the address space stops the loop
  // instead of wrapping to 0.
  z.nextBlockAddress = std::uint64_t{address} + n;
  std::size_t compressed = 0;
  // The compressed bytes go behind the stream header. The header is filled only afterwards,
  // because the compressed length is known only now.
  if (HexloadCompress(bytes, n, z.stream.data() + Job::kStreamHeaderSize, Job::kPlainBufferSize,
                      &compressed) != HexloadZlibResult::kOk) {
    job.Abort("Compression failed !");
    return;
  }
  z.compressedLength = static_cast<std::uint32_t>(compressed);
  Job::PutU32(z.stream.data(), address);
  Job::PutU32(z.stream.data() + 4, z.compressedLength);
  // Plain bytes per compressed byte: 1024 plain bytes compressed to 256 give 4, so a frame of 1018
  // compressed bytes moves progress by 4072.
  z.ratio = static_cast<double>(n) / z.compressedLength;
  z.streamOffset = 0;
  SendNextChunk(job);
}

void SendNextChunk(Job& job) {
  Job::Compression& z = job.compression;
  job.SetProgress(job.done, job.total);
  // Counts the header and compressed bytes not yet sent. At zero the whole stream is out, so the
  // end-of-block command goes next, and its acknowledgement leads to CompressNextBlock.
  const std::int64_t left = std::int64_t{z.compressedLength} + Job::kStreamHeaderSize - z.streamOffset;
  if (left < 1) {
    job.Send(HEXLOAD_CMD_END_OF_BLOCK);
    return;
  }
  // A stream of 2008 bytes goes as frames of 1018 and 990, then the end of the block.
  const int m = static_cast<int>(std::min<std::int64_t>(left, kCompressedChunk));
  job.Send(HEXLOAD_CMD_PROGRAM,
           Job::Request().U32(z.streamOffset).Bytes(z.stream.data() + z.streamOffset, m).Data());
  z.streamOffset += m;
  job.done = std::min<std::uint64_t>(job.total, job.done + static_cast<std::uint64_t>(m * z.ratio));
}

// Only acknowledgements continue the stream, so any reply ends the job.
void OnProgramReply(Job& job, int, const std::uint8_t*, int) {
  job.Abort("Transmission of compressed data failed");
}

}  // namespace hexload::compressed_program_job
