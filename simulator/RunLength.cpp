#include "RunLength.h"

namespace qor::sim {

std::vector<std::uint8_t> EncodeRunLength(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> out;
  out.reserve(size / 2 + 16);
  // The two literals before the next one, as the decoder keeps them.
  int before1 = -1;  // the older
  int before2 = -1;  // the newer
  std::size_t i = 0;
  while (i < size) {
    const std::uint8_t x = data[i++];
    out.push_back(x);
    const bool triple = before1 == x && before2 == x;
    before1 = before2;
    before2 = x;
    if (!triple) continue;
    std::size_t run = 0;
    while (i + run < size && data[i + run] == x) ++run;
    i += run;
    const bool atEnd = i == size;
    if (atEnd && run == 0) break;  // the triple ends the output
    std::size_t extensions = run / 256;
    if (atEnd && run % 256 == 0 && extensions > 1) --extensions;  // the decoder adds 256 back
    out.push_back(static_cast<std::uint8_t>(run % 256));
    out.insert(out.end(), extensions, x);
    if (atEnd) break;
    // The byte that ends the run (it differs from x) is a literal.
    const std::uint8_t y = data[i++];
    out.push_back(y);
    before1 = x;
    before2 = y;
  }
  return out;
}

}  // namespace qor::sim
