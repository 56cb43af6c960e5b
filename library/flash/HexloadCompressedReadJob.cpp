#include "library/flash/HexloadCompressedReadJob.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "library/flash/HexloadCommands.h"
#include "library/flash/HexloadRle.h"
#include "library/flash/HexloadZlib.h"
#include "library/image/CHexFile.h"

namespace hexload::compressed_read_job {

namespace {

using Job = CHexloadJobContext;

void RequestNextBlock(Job& job) {
  Job::Compression& z = job.compression;
  const std::uint64_t end =
      std::min(std::uint64_t{job.readRegion.start} + job.readRegion.length, Job::kAddressSpace);
  const std::uint64_t left = z.nextBlockAddress < end ? end - z.nextBlockAddress : 0;
  const std::uint64_t n = std::min<std::uint64_t>(z.parameterSize, left);
  if (n == 0) {
    job.Done();
    return;
  }
  z.blockAddress = static_cast<std::uint32_t>(z.nextBlockAddress);
  z.blockLength = static_cast<std::uint32_t>(n);
  z.nextBlockAddress += n;
  job.Send(HEXLOAD_CMD_READ_BLOCK, Job::Request().U32(z.blockAddress).U32(n).Data());
}

void RequestBlockPart(Job& job, int length) {
  const double estimate = length * job.compression.ratio;
  if (estimate >= static_cast<double>(job.total - job.done)) {
    job.done = job.total;
  } else {
    job.done += static_cast<std::uint64_t>(estimate);
  }
  job.SetProgress(job.done, job.total);
  job.Send(HEXLOAD_CMD_FETCH_BLOCK_PART,
           Job::Request().U32(job.compression.streamOffset).U16(static_cast<std::uint32_t>(length)).Data());
}

// A block gives the plain length asked for. One that decodes to more gives
// the bytes asked for and drops the rest: the run-length code cannot write
// every end of a block (3 + 256 equal bytes there come out 256 copies
// longer), so a boot loader lets those copies fall after the block. A block
// that decodes to fewer, or does not decompress, ends the read: the image
// keeps what was read before it.
void DecodeBlock(Job& job) {
  Job::Compression& z = job.compression;
  const std::uint8_t* compressed = z.stream.data() + Job::kStreamHeaderSize;
  // On an overflow both decoders leave the buffer full, and a block asks for
  // no more than the buffer holds.
  std::size_t plain = 0;
  if (z.parameterSignature == Job::kSignatureZlib) {
    const HexloadZlibResult result =
        HexloadUncompress(compressed, z.compressedLength, z.plain.data(), z.plain.size(), &plain);
    if (result != HexloadZlibResult::kOk && result != HexloadZlibResult::kOverflow) {
      job.Abort(Job::Format("Read block at %x could not be decompressed", z.blockAddress));
      return;
    }
  } else {
    HexloadRleDecode(compressed, z.compressedLength, z.plain.data(), z.plain.size(), &plain);
  }
  // Fewer bytes would leave a gap in the image.
  if (plain < z.blockLength) {
    job.Abort(Job::Format("Read block at %x decodes to %zu bytes instead of %u", z.blockAddress, plain,
                          z.blockLength));
    return;
  }
  z.plainLength = z.blockLength;
  job.image.AddData(z.blockAddress, static_cast<int>(z.plainLength), z.plain.data());
  RequestNextBlock(job);
}

}  // namespace

void Start(Job& job) {
  Job::Compression& z = job.compression;
  job.readRegion = job.identity.Region(2);
  job.queue.SetProgress(0);
  job.done = 0;
  z.compressedLength = 0;
  z.plainLength = 0;
  job.total = job.readRegion.length;
  z.nextBlockAddress = job.readRegion.start;
  job.Send(HEXLOAD_CMD_READ_PARAMETERS);
}

void OnParameters(Job& job, int, const std::uint8_t* data, int length) {
  if (job.Short(HEXLOAD_CMD_READ_PARAMETERS, length, 8)) return;
  const std::uint32_t size = Job::U32At(data);
  const std::uint32_t signature = Job::U32At(data + 4);
  // A size of 0 would end the read at once with nothing read.
  if (size == 0 || size > Job::kPlainBufferSize ||
      (signature != Job::kSignatureZlib && signature != Job::kSignatureRle)) {
    job.Abort(Job::Format("Read Compression parameters not supported: Size = %d, Signature: %s",
                          static_cast<int>(size), Job::SignatureText(data + 4).c_str()));
    return;
  }
  job.compression.parameterSize = size;
  job.compression.parameterSignature = signature;
  RequestNextBlock(job);
}

void OnBlockRatio(Job& job, int, const std::uint8_t* data, int length) {
  if (job.Short(HEXLOAD_CMD_READ_BLOCK, length, 4)) return;
  job.compression.ratio = Job::U32At(data) * 0.01;
  job.compression.streamOffset = 0;
  RequestBlockPart(job, job.commands.Transfer().readPerRequest);
}

void OnBlockPart(Job& job, int, const std::uint8_t* data, int length) {
  Job::Compression& z = job.compression;
  // An empty part would have the same bytes asked for again and again.
  if (job.Short(HEXLOAD_CMD_FETCH_BLOCK_PART, length, 1)) return;
  const std::string tooLarge =
      Job::Format("Read block at %x: compressed data exceeds %d bytes", z.blockAddress, Job::kStreamDataSize);
  if (static_cast<std::size_t>(length) > z.stream.size() - z.streamOffset) {
    job.Abort(tooLarge);
    return;
  }
  std::memcpy(z.stream.data() + z.streamOffset, data, length);
  z.streamOffset += length;
  const int part = std::max(1, job.commands.Transfer().readPerRequest);
  if (z.streamOffset < Job::kStreamHeaderSize) {  // the compressed length is still to come
    RequestBlockPart(job, part);
    return;
  }
  z.compressedLength = Job::U32At(z.stream.data() + 4);
  if (z.compressedLength > Job::kStreamDataSize) {
    job.Abort(tooLarge);
    return;
  }
  const std::int64_t left = std::int64_t{z.compressedLength} + Job::kStreamHeaderSize - z.streamOffset;
  if (left > 0) {
    RequestBlockPart(job, static_cast<int>(std::min<std::int64_t>(part, left)));
    return;
  }
  DecodeBlock(job);
}

}  // namespace hexload::compressed_read_job
