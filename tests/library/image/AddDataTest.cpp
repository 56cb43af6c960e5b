// Adding bytes to the image and reading them back.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <thread>

#include "ImageTestSupport.h"
#include "RecordText.h"

namespace {

using qor::test::Add;
using qor::test::BlocksOf;
using qor::test::BytesOf;
using qor::test::Intel;
using qor::test::LoadText;
using qor::test::RandomBytes;
using qor::test::Runs;

struct Addition {
  std::uint32_t address;
  std::uint32_t size;
};

// Adds each range with bytes taken from one pattern by address, so that any
// join in the wrong place shows up as wrong bytes.
std::uint8_t PatternAt(std::uint32_t address) {
  return static_cast<std::uint8_t>(address * 7 + (address >> 8));
}

void AddPattern(CHexFile& image, Addition a) {
  std::vector<std::uint8_t> bytes(a.size);
  for (std::uint32_t i = 0; i < a.size; ++i) bytes[i] = PatternAt(a.address + i);
  Add(image, a.address, bytes);
}

void ExpectPatternBlocks(const CHexFile& image, const Runs& expected) {
  ASSERT_EQ(BlocksOf(image), expected);
  for (auto [start, length] : expected) {
    for (std::uint32_t i = 0; i < length; ++i)
      ASSERT_EQ(image.GetByte(start + i), PatternAt(start + i)) << start + i;
  }
}

TEST(AddData, JoinsBlocksWhateverTheOrder) {
  struct Case {
    const char* name;
    std::vector<Addition> additions;
    Runs blocks;
  };
  const Case cases[] = {
      {"append", {{0x100, 16}, {0x110, 16}}, {{0x100, 32}}},
      {"prepend", {{0x110, 16}, {0x100, 16}}, {{0x100, 32}}},
      {"fill gap", {{0x100, 16}, {0x120, 16}, {0x110, 16}}, {{0x100, 48}}},
      {"fill gap, upper first", {{0x120, 16}, {0x100, 16}, {0x110, 16}}, {{0x100, 48}}},
      {"fill gap below a large block", {{0x100, 16}, {0x120, 300}, {0x110, 16}}, {{0x100, 332}}},
      {"fill gap above a large block", {{0x100, 300}, {0x23C, 16}, {0x22C, 16}}, {{0x100, 332}}},
      {"one address apart", {{0x100, 16}, {0x111, 16}}, {{0x100, 16}, {0x111, 16}}},
      {"descending", {{0x130, 16}, {0x120, 16}, {0x110, 16}, {0x100, 16}}, {{0x100, 64}}},
      {"new block between two",
       {{0x100, 16}, {0x200, 16}, {0x150, 16}},
       {{0x100, 16}, {0x150, 16}, {0x200, 16}}},
      {"top of the address space", {{0xFFFFFFF0, 16}, {0xFFFFFFE0, 16}}, {{0xFFFFFFE0, 32}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CHexFile image;
    for (Addition a : c.additions) AddPattern(image, a);
    ExpectPatternBlocks(image, c.blocks);
    EXPECT_EQ(image.GetLastError(), "");
    std::uint32_t total = 0;
    for (auto [start, length] : c.blocks) total += length;
    EXPECT_EQ(image.GetSize(), total);
    EXPECT_EQ(image.GetFirstAddress(), c.blocks.front().first);
    EXPECT_EQ(image.GetLastAddress(), c.blocks.back().first + c.blocks.back().second - 1);
  }
}

TEST(AddData, RefusesBytesThatShareAnAddressAndKeepsTheImage) {
  const std::vector<Addition> refused = {
      {0x108, 16},    // inside and beyond the end
      {0x100, 16},    // the same range again
      {0x0F8, 16},    // across the start
      {0x0FF, 2},     // last byte before plus first byte
      {0x10F, 1},     // the last byte
      {0x0F0, 0x30},  // covering the block
      {0x110, 16},    // continues the first block but runs into the second
      {0x117, 2},     // one byte in front of the second block and its first byte
  };
  for (Addition a : refused) {
    SCOPED_TRACE(::testing::Message() << std::hex << a.address << "+" << a.size);
    CHexFile image;
    AddPattern(image, {0x100, 16});
    AddPattern(image, {0x118, 8});
    std::vector<std::uint8_t> junk(a.size, 0xEE);
    Add(image, a.address, junk);
    EXPECT_EQ(image.GetLastError(), "Multiple definitions for same address !");
    ExpectPatternBlocks(image, {{0x100, 16}, {0x118, 8}});
    EXPECT_EQ(image.GetSize(), 24u);
  }
}

TEST(AddData, IgnoresEmptyAdditionsAndRefusesBytesBeyondTheAddressSpace) {
  CHexFile image;
  const std::uint8_t byte = 0x42;
  image.AddData(0x500, 0, &byte);
  image.AddData(0x500, -4, &byte);
  EXPECT_EQ(image.GetBlockCount(), 0u);
  EXPECT_EQ(image.GetFirstAddress(), 0u);
  EXPECT_EQ(image.GetLastAddress(), 0u);

  Add(image, 0xFFFFFFF8, std::vector<std::uint8_t>(9, 1));
  EXPECT_EQ(image.GetLastError(), "Data at 0xFFFFFFF8 (9 bytes) runs past address 0xFFFFFFFF");
  EXPECT_EQ(image.GetBlockCount(), 0u);

  Add(image, 0xFFFFFFF8, std::vector<std::uint8_t>(8, 1));
  EXPECT_EQ(BlocksOf(image), (Runs{{0xFFFFFFF8, 8}}));
  EXPECT_EQ(image.GetLastAddress(), 0xFFFFFFFFu);
}

// Records of 32 bytes over 64 KiB with a few holes, added in several orders;
// the image must hold exactly the bytes added, as maximal non-touching runs.
TEST(AddData, AnyOrderGivesTheSameImage) {
  constexpr std::uint32_t kBase = 0x0800F000;
  constexpr int kRecords = 2048;
  std::vector<std::uint32_t> addresses;
  for (int i = 0; i < kRecords; ++i) {
    if (i % 300 == 17) continue;  // holes
    addresses.push_back(kBase + 32u * static_cast<std::uint32_t>(i));
  }
  std::vector<std::vector<std::uint32_t>> orders;
  orders.push_back(addresses);
  orders.emplace_back(addresses.rbegin(), addresses.rend());
  {
    auto shuffled = addresses;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
    orders.push_back(shuffled);
  }
  {
    // even records first, then the odd ones from the top down: each fills
    // the gap between a small block and one that keeps growing
    std::vector<std::uint32_t> interleaved;
    for (std::size_t i = 0; i < addresses.size(); i += 2) interleaved.push_back(addresses[i]);
    for (std::size_t i = addresses.size() - (addresses.size() % 2 == 0 ? 1 : 2);; i -= 2) {
      interleaved.push_back(addresses[i]);
      if (i < 2) break;
    }
    orders.push_back(interleaved);
  }

  CHexFile reference;
  for (std::uint32_t a : addresses) AddPattern(reference, {a, 32});
  const auto expectedBytes = BytesOf(reference);
  const auto expectedBlocks = BlocksOf(reference);
  ASSERT_EQ(expectedBlocks.size(), 8u);

  for (std::size_t o = 0; o < orders.size(); ++o) {
    SCOPED_TRACE(::testing::Message() << "order " << o);
    ASSERT_EQ(orders[o].size(), addresses.size());
    CHexFile image;
    for (std::uint32_t a : orders[o]) AddPattern(image, {a, 32});
    EXPECT_EQ(image.GetLastError(), "");
    EXPECT_EQ(BlocksOf(image), expectedBlocks);
    EXPECT_EQ(BytesOf(image), expectedBytes);
    EXPECT_EQ(image.GetSize(), 32u * addresses.size());
  }
}

// A load puts blocks of its own in place of the image's; additions after it
// (and after a failed load or a Clear) find their neighbours among them.
TEST(AddData, JoinsBlocksOfALoadedImage) {
  CHexFile image;
  AddPattern(image, {0x500, 16});
  const std::string text = Intel(0, 0x100, std::vector<std::uint8_t>(16, 1)) + "\r\n" +
                           Intel(0, 0x120, std::vector<std::uint8_t>(16, 2)) + "\r\n";
  ASSERT_EQ(LoadText(image, text), "");
  Add(image, 0x110, std::vector<std::uint8_t>(16, 3));
  Add(image, 0x130, std::vector<std::uint8_t>(16, 4));
  EXPECT_EQ(BlocksOf(image), (Runs{{0x100, 64}}));
  EXPECT_EQ(image.GetByte(0x110), 3);

  ASSERT_NE(LoadText(image, text + ":00"), "");
  AddPattern(image, {0x100, 16});
  AddPattern(image, {0x110, 16});
  ExpectPatternBlocks(image, {{0x100, 32}});
  image.Clear();
  AddPattern(image, {0x120, 16});
  AddPattern(image, {0x110, 16});
  ExpectPatternBlocks(image, {{0x110, 32}});
}

TEST(AddData, TwoThreadsAddingInterleavedRecordsBuildOneBlock) {
  CHexFile image;
  constexpr int kRecords = 4000;
  auto adder = [&](int parity) {
    for (int i = parity; i < kRecords; i += 2) AddPattern(image, {0x20000u + 16u * i, 16});
  };
  std::thread even(adder, 0);
  std::thread odd(adder, 1);
  even.join();
  odd.join();
  ExpectPatternBlocks(image, {{0x20000, 16 * kRecords}});
}

TEST(ImageQueries, WalkFindReadAndSingleBytes) {
  CHexFile image;
  AddPattern(image, {0x100, 16});
  AddPattern(image, {0x120, 16});

  // GetNextData skips gaps and starts mid-block.
  struct Step {
    std::uint32_t from;
    std::uint32_t address;
    int count;
  };
  for (Step s : {Step{0, 0x100, 16}, Step{0x100, 0x100, 16}, Step{0x104, 0x104, 12}, Step{0x110, 0x120, 16},
                 Step{0x12F, 0x12F, 1}, Step{0x130, 0x130, 0}}) {
    SCOPED_TRACE(::testing::Message() << std::hex << s.from);
    std::uint32_t address = s.from;
    const std::uint8_t* data = nullptr;
    EXPECT_EQ(image.GetNextData(&data, &address), s.count);
    if (s.count > 0) {
      EXPECT_EQ(address, s.address);
      EXPECT_EQ(*data, PatternAt(s.address));
    }
  }

  EXPECT_EQ(image.FindBlock(0x0)->start, 0x100u);
  EXPECT_EQ(image.FindBlock(0x10F)->start, 0x100u);
  EXPECT_EQ(image.FindBlock(0x110)->start, 0x120u);
  EXPECT_EQ(image.FindBlock(0x130), nullptr);

  EXPECT_EQ(image.GetByte(0x0FF), 0xFF);
  EXPECT_EQ(image.GetByte(0x105), PatternAt(0x105));
  EXPECT_EQ(image.GetByte(0x115), 0xFF);
  EXPECT_EQ(image.GetByte(0xFFFFFFFF), 0xFF);

  std::vector<std::uint8_t> range(0x50, 0);
  image.ReadRange(range.data(), 0xF0, static_cast<int>(range.size()), 0xA5);
  for (std::uint32_t i = 0; i < range.size(); ++i) {
    const std::uint32_t a = 0xF0 + i;
    const bool mapped = (a >= 0x100 && a < 0x110) || (a >= 0x120 && a < 0x130);
    EXPECT_EQ(range[i], mapped ? PatternAt(a) : 0xA5) << std::hex << a;
  }
  std::uint8_t top[4] = {};
  image.ReadRange(top, 0xFFFFFFFE, 4, 0x11);  // the part past 0xFFFFFFFF reads as fill too
  EXPECT_EQ(std::vector<std::uint8_t>(top, top + 4), std::vector<std::uint8_t>(4, 0x11));

  image.Clear();
  EXPECT_EQ(image.GetSize(), 0u);
  EXPECT_EQ(image.GetFirstAddress(), 0u);
  EXPECT_EQ(image.GetLastAddress(), 0u);
  EXPECT_EQ(image.FindBlock(0), nullptr);
}

TEST(ImageQueries, TheLibraryHasOneImage) {
  EXPECT_EQ(&GetHexFile(), &GetHexFile());
}

}  // namespace
