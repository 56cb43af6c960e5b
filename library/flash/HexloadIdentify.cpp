#include "library/flash/HexloadIdentify.h"

#include <cstddef>

namespace {

class Reader {
 public:
  Reader(const std::uint8_t* data, int length)
      : m_data(data), m_left(data != nullptr && length > 0 ? static_cast<std::size_t>(length) : 0) {}

  // A field that the reply does not hold whole ends the reading: the bytes
  // behind it belong to no field.
  std::optional<std::uint8_t> U8() {
    if (m_left < 1) return std::nullopt;
    --m_left;
    return *m_data++;
  }

  std::optional<std::uint32_t> U32() {
    if (m_left < 4) {
      m_left = 0;
      return std::nullopt;
    }
    const std::uint32_t value =
        m_data[0] | (m_data[1] << 8) | (m_data[2] << 16) | (static_cast<std::uint32_t>(m_data[3]) << 24);
    m_data += 4;
    m_left -= 4;
    return value;
  }

  // A length byte and its characters. A text longer than the module keeps is
  // stepped over, so the fields behind it still line up.
  std::optional<std::string> Text() {
    const std::optional<std::uint8_t> length = U8();
    if (!length || *length > m_left) {
      m_left = 0;
      return std::nullopt;
    }
    std::string text;
    if (*length <= HexloadIdentifyReply::kMaxText)
      text.assign(reinterpret_cast<const char*>(m_data), *length);
    m_data += *length;
    m_left -= *length;
    return text;
  }

 private:
  const std::uint8_t* m_data;
  std::size_t m_left;
};

}  // namespace

HexloadIdentifyReply HexloadParseIdentify(const std::uint8_t* data, int length) {
  HexloadIdentifyReply reply;
  Reader reader(data, length);
  reply.bootStatus = reader.U8();
  if (const std::optional<std::uint32_t> word = reader.U32())
    reply.bootVersion = static_cast<int>(*word & 0x3FF);
  reply.bootText = reader.Text();
  if (reply.bootText) reply.productId = reader.Text();
  reply.region0Start = reader.U32();
  reply.region0Length = reader.U32();
  reply.region1Start = reader.U32();
  reply.region1Length = reader.U32();
  return reply;
}
