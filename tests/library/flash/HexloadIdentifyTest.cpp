// The identify reply: fields read in order, each only when the reply holds
// it whole; long texts stepped over.
#include <gtest/gtest.h>

#include "TransfersFixture.h"
#include "library/flash/HexloadIdentify.h"

namespace {

using transfers_test::Bytes;
using transfers_test::Data;

// Hands the whole vector to the parser, narrowing its size to the int length the parser takes.
HexloadIdentifyReply Parse(const Bytes& bytes) {
  return HexloadParseIdentify(bytes.data(), static_cast<int>(bytes.size()));
}

// Lays out a complete reply: a status byte, a 32-bit word, each text behind a one-byte length,
// then four 32-bit region words.
Bytes FullReply(const std::string& bootText, const std::string& productId) {
  return Data()
      .U8(0)
      .U32(0x00EA)
      .U8(static_cast<std::uint32_t>(bootText.size()))
      .Text(bootText)
      .U8(static_cast<std::uint32_t>(productId.size()))
      .Text(productId)
      .U32(0x10000)
      .U32(0x70000)
      .U32(0x80000)
      .U32(0x1000);
}

TEST(HexloadIdentify, WholeReply) {
  const HexloadIdentifyReply reply = Parse(FullReply("Boot 2.34", "CorvinMax NG"));
  EXPECT_EQ(reply.bootStatus, 0);
  // The word 0x00EA keeps all of its bits under a ten-bit mask, so bootVersion comes out as 0xEA,
  // which is 234.
  EXPECT_EQ(reply.bootVersion, 234);
  EXPECT_EQ(reply.bootText, "Boot 2.34");
  EXPECT_EQ(reply.productId, "CorvinMax NG");
  EXPECT_EQ(reply.region0Start, 0x10000u);
  EXPECT_EQ(reply.region0Length, 0x70000u);
  EXPECT_EQ(reply.region1Start, 0x80000u);
  EXPECT_EQ(reply.region1Length, 0x1000u);
}

TEST(HexloadIdentify, BootVersionIsTheLowTenBitsOfTheWord) {
  // 0x0C01 masked with 0x3FF leaves 1, and an all-ones word leaves 0x3FF, so no bit above the
  // tenth reaches the version.
  EXPECT_EQ(Parse(Data().U8(0).U32(0x0C01)).bootVersion, 1);
  EXPECT_EQ(Parse(Data().U8(0).U32(0xFFFFFFFF)).bootVersion, 0x3FF);
}

TEST(HexloadIdentify, ShortRepliesCarryOnlyTheFieldsTheyHoldWhole) {
  const Bytes full = FullReply("Boot", "Pellam");
  struct Case {
    std::size_t length;
    // A field appears once the cut length covers its last byte. For example, region0Start sits at
    // offsets 17 to 20 and so needs a length of 21, and region1Length needs all 33 bytes.
    bool status, version, texts, region0Start, region1Length;
  };
  // 1 status, 4 word, 1+4 boot text, 1+6 product id, 4 x 4 regions = 33.
  const Case cases[] = {
      {0, false, false, false, false, false}, {1, true, false, false, false, false},
      {3, true, false, false, false, false},  {5, true, true, false, false, false},
      {8, true, true, false, false, false},  // boot text cut short: nothing behind it
      {17, true, true, true, false, false},   {20, true, true, true, false, false},
      {21, true, true, true, true, false},    {32, true, true, true, true, false},
      {33, true, true, true, true, true},
  };
  for (const Case& c : cases) {
    const HexloadIdentifyReply reply = HexloadParseIdentify(full.data(), static_cast<int>(c.length));
    SCOPED_TRACE(c.length);
    EXPECT_EQ(reply.bootStatus.has_value(), c.status);
    EXPECT_EQ(reply.bootVersion.has_value(), c.version);
    EXPECT_EQ(reply.bootText.has_value(), c.texts);
    EXPECT_EQ(reply.productId.has_value(), c.texts);
    EXPECT_EQ(reply.region0Start.has_value(), c.region0Start);
    EXPECT_EQ(reply.region1Length.has_value(), c.region1Length);
  }
  // A null buffer gives a reply with no fields, even when the length passed is nonzero.
  EXPECT_FALSE(HexloadParseIdentify(nullptr, 10).bootStatus);
}

TEST(HexloadIdentify, TextAboveFiftyCharactersIsSteppedOver) {
  const HexloadIdentifyReply reply = Parse(FullReply(std::string(51, 'b'), std::string(50, 'p')));
  // The 51-character boot text is stepped over but left present and empty. The 50-character
  // product id is kept, so fifty is the longest text taken.
  EXPECT_EQ(reply.bootText, "") << "present, not taken";
  EXPECT_EQ(reply.productId, std::string(50, 'p'));
  EXPECT_EQ(reply.region0Start, 0x10000u);
  EXPECT_EQ(reply.region1Length, 0x1000u);

  // Even a 255-character text is skipped by its length byte, so the region words behind it still
  // parse.
  const HexloadIdentifyReply longest = Parse(FullReply("Boot", std::string(255, 'p')));
  EXPECT_EQ(longest.productId, "");
  EXPECT_EQ(longest.region1Length, 0x1000u);
}

TEST(HexloadIdentify, TextLongerThanTheReplyEndsIt) {
  // The length byte asks for 40 text bytes where only 9 follow, so parsing stops there. The
  // version stays, while the texts and every field after them are absent.
  const HexloadIdentifyReply reply = Parse(Data().U8(0).U32(234).U8(40).Text("short").U32(0x10000));
  EXPECT_EQ(reply.bootVersion, 234);
  EXPECT_FALSE(reply.bootText);
  EXPECT_FALSE(reply.productId);
  EXPECT_FALSE(reply.region0Start);
}

}  // namespace
