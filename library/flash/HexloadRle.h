// The run-length code ('_RLE') of blocks read back from a boot loader.
//
// Every input byte read as a literal is copied to the output. Three equal
// literals x x x in a row are followed by a count byte n; each following
// byte equal to x adds 256 to n, and the first byte that differs from x ends
// the count. Then n more copies of x are output, and the ending byte as a
// literal. Count and extension bytes are not literals; after a run the two
// previous literals are x and the ending byte. Input that ends after the
// triple ends the output there; input that ends after the count outputs the
// n copies.
//
// One quirk is part of the code and kept: when the input ends while the
// count is still being extended and the count is then a non-zero multiple of
// 256, 256 more copies than the count are output.
#pragma once

#include <cstddef>
#include <cstdint>

// Decodes `inputLength` bytes into `output`, at most `capacity` bytes.
// Returns false when the block decodes to more than `capacity` bytes: the
// output then holds its first `capacity` bytes (*outputLength is
// `capacity`), and nothing is written past it.
bool HexloadRleDecode(const std::uint8_t* input, std::size_t inputLength, std::uint8_t* output,
                      std::size_t capacity, std::size_t* outputLength);
