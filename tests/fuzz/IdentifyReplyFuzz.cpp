// Any bytes as the boot loader's identify reply: the parser reads only what
// the reply holds, keeps no text above 50 characters, and a field is present
// only when every field before it is.
#include <cstdint>
#include <cstdlib>

#include "library/flash/HexloadIdentify.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const int length = static_cast<int>(size > 100000 ? 100000 : size);
  const HexloadIdentifyReply reply = HexloadParseIdentify(data, length);

  Check(reply.bootStatus.has_value() == (length >= 1));
  Check(!reply.bootVersion || (*reply.bootVersion >= 0 && *reply.bootVersion <= 0x3FF));
  Check(reply.bootVersion.has_value() == (length >= 5));
  if (reply.bootVersion) {
    const std::uint32_t word = data[1] | (data[2] << 8) | (data[3] << 16) | (std::uint32_t{data[4]} << 24);
    Check(*reply.bootVersion == static_cast<int>(word & 0x3FF));
  }
  for (const auto* text : {&reply.bootText, &reply.productId}) {
    Check(!*text || (*text)->size() <= static_cast<std::size_t>(HexloadIdentifyReply::kMaxText));
  }
  Check(!reply.bootText || reply.bootVersion);
  Check(!reply.productId || reply.bootText);
  Check(!reply.region0Start || reply.productId);
  Check(!reply.region0Length || reply.region0Start);
  Check(!reply.region1Start || reply.region0Length);
  Check(!reply.region1Length || reply.region1Start);
  return 0;
}
