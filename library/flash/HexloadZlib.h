// zlib's compress and uncompress over caller buffers of a fixed capacity:
// blocks programmed into and read back from USB HID remotes.
#pragma once

#include <cstddef>
#include <cstdint>

enum class HexloadZlibResult {
  kOk,
  kOverflow,  // the result does not fit into the output buffer
  kCorrupt,   // the input is not a whole zlib stream (uncompress only)
  kFailed,    // anything else zlib reports (out of memory)
};

// Compresses `inputLength` bytes at the default level into at most
// `capacity` bytes of `output`; *outputLength is the compressed length on
// success.
HexloadZlibResult HexloadCompress(const std::uint8_t* input, std::size_t inputLength, std::uint8_t* output,
                                  std::size_t capacity, std::size_t* outputLength);

// Inflates the zlib stream of `inputLength` bytes into at most `capacity`
// bytes of `output`; *outputLength is the plain length on success, and
// `capacity` on kOverflow (the output then holds the stream's first
// `capacity` bytes). Nothing is written past `capacity`.
HexloadZlibResult HexloadUncompress(const std::uint8_t* input, std::size_t inputLength, std::uint8_t* output,
                                    std::size_t capacity, std::size_t* outputLength);
