// The run-length code of the boot loader's compressed reads ('_RLE').
//
// The host decodes: bytes are literals and copied out; when a literal equals
// each of the two literals before it (x x x), the next byte is a count n, every
// following byte equal to x adds 256 to n, and the first byte that differs
// ends the count: n more copies of x go out, then that byte as a literal.
// Count and extension bytes are no literals; after a run the two previous
// literals are x and the ending byte. Input that ends after the triple ends
// the output there; input that ends after the count gives the n copies; input
// that ends while the count is being extended gives n copies, except that a
// non-zero multiple of 256 gives 256 copies more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qor::sim {

// Encodes `size` bytes so that the decoder above gives them back. A run at
// the very end whose count would be a multiple of 256 is written with one
// extension byte fewer, which the decoder's rule makes up. The one run the
// code cannot express at the end, exactly 259 equal bytes (3 + 256), comes
// out 256 copies longer: the bytes of the block itself are all right, the
// copies beyond it fall after the block.
std::vector<std::uint8_t> EncodeRunLength(const std::uint8_t* data, std::size_t size);

}  // namespace qor::sim
