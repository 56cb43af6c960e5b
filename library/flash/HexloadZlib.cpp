#include "library/flash/HexloadZlib.h"

#include <zlib.h>

namespace {

HexloadZlibResult Result(int status) {
  switch (status) {
    case Z_OK:
      return HexloadZlibResult::kOk;
    case Z_BUF_ERROR:
      return HexloadZlibResult::kOverflow;
    case Z_DATA_ERROR:
      return HexloadZlibResult::kCorrupt;
    default:
      return HexloadZlibResult::kFailed;
  }
}

}  // namespace

HexloadZlibResult HexloadCompress(const std::uint8_t* input, std::size_t inputLength, std::uint8_t* output,
                                  std::size_t capacity, std::size_t* outputLength) {
  uLongf length = capacity;
  const int status = compress(output, &length, input, inputLength);
  if (status == Z_OK && outputLength != nullptr) *outputLength = length;
  return Result(status);
}

HexloadZlibResult HexloadUncompress(const std::uint8_t* input, std::size_t inputLength, std::uint8_t* output,
                                    std::size_t capacity, std::size_t* outputLength) {
  // uncompress reports a stream that is cut short as a data error and keeps
  // the buffer error for a result that does not fit.
  uLongf length = capacity;
  const int status = uncompress(output, &length, input, inputLength);
  if (outputLength != nullptr) {
    // A buffer error comes only once the output is full.
    if (status == Z_OK) *outputLength = length;
    if (status == Z_BUF_ERROR) *outputLength = capacity;
  }
  return Result(status);
}
