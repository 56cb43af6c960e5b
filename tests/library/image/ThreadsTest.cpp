// The image shared between threads: a reader on one thread sees the image as
// one change on another thread left it, never a change half made.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ImageTestSupport.h"
#include "RecordText.h"

namespace {

using qor::test::Add;
using qor::test::BlocksOf;
using qor::test::LoadText;
using qor::test::RandomBytes;
using qor::test::Runs;
using qor::test::SRec;

constexpr std::uint32_t kBase = 0x20000;
constexpr std::uint32_t kRecord = 16;
constexpr int kRecords = 3000;

std::uint8_t PatternAt(std::uint32_t address) {
  return static_cast<std::uint8_t>(0x80 | (address * 7 + (address >> 8)));  // never the fill 0x11
}

// While one thread adds records in address order (as a read-back does), the
// other reads: every read shows a whole number of records from the start,
// and no fewer than the read before it.
TEST(ImageThreads, ReadsDuringAdditionsSeeAWholePrefix) {
  CHexFile image;
  std::atomic<bool> reading{false};
  std::atomic<bool> adding{true};
  std::thread adder([&] {
    while (!reading) std::this_thread::yield();  // start once the reader runs
    std::vector<std::uint8_t> bytes(kRecord);
    for (int i = 0; i < kRecords; ++i) {
      const std::uint32_t address = kBase + kRecord * static_cast<std::uint32_t>(i);
      for (std::uint32_t b = 0; b < kRecord; ++b) bytes[b] = PatternAt(address + b);
      Add(image, address, bytes);
    }
    adding = false;
  });

  std::vector<std::uint8_t> range(kRecord * kRecords);
  std::uint32_t seen = 0;
  auto readOnce = [&]() -> ::testing::AssertionResult {
    image.ReadRange(range.data(), kBase, static_cast<int>(range.size()), 0x11);
    std::uint32_t prefix = 0;
    while (prefix < range.size() && range[prefix] != 0x11) ++prefix;
    if (prefix % kRecord != 0) return ::testing::AssertionFailure() << "a record half added: " << prefix;
    for (std::uint32_t i = 0; i < range.size(); ++i) {
      if (range[i] != (i < prefix ? PatternAt(kBase + i) : 0x11))
        return ::testing::AssertionFailure() << "byte " << i << " of " << prefix;
    }
    if (prefix < seen) return ::testing::AssertionFailure() << prefix << " after " << seen;
    seen = prefix;

    std::uint32_t address = 0;
    const std::uint8_t* data = nullptr;  // not read: the adder may move the block
    const int count = image.GetNextData(&data, &address);
    if (count < static_cast<int>(prefix) || count % kRecord != 0)
      return ::testing::AssertionFailure() << "GetNextData " << count << " after " << prefix;
    if (image.GetSize() < prefix) return ::testing::AssertionFailure() << "GetSize " << image.GetSize();
    return ::testing::AssertionSuccess();
  };
  for (bool last = false; !last;) {
    last = !adding;
    const ::testing::AssertionResult result = readOnce();
    reading = true;
    if (!result) {
      ADD_FAILURE() << result.message();
      break;
    }
  }
  adder.join();
  EXPECT_EQ(seen, kRecord * kRecords);
  EXPECT_EQ(BlocksOf(image), (Runs{{kBase, kRecord * kRecords}}));
}

// A load replaces the image in one step: a reader sees the old image or the
// new one, never an empty or a partly loaded one.
TEST(ImageThreads, ALoadReplacesTheImageInOneStep) {
  auto text = [](std::uint32_t base, int records, std::uint32_t seed) {
    std::string all;
    for (int i = 0; i < records; ++i) {
      all += SRec('3', base + 16u * static_cast<std::uint32_t>(i), 4, RandomBytes(16, seed + i)) + "\r\n";
    }
    return all;
  };
  const std::string a = text(0x1000, 200, 1);
  const std::string b = text(0x08000000, 600, 2);
  const Runs layoutA = {{0x1000, 16 * 200}};
  const Runs layoutB = {{0x08000000, 16 * 600}};

  CHexFile image;
  ASSERT_EQ(LoadText(image, a), "");
  std::atomic<bool> reading{false};
  std::atomic<bool> loading{true};
  std::thread loader([&] {
    while (!reading) std::this_thread::yield();
    for (int i = 0; i < 40; ++i) EXPECT_EQ(LoadText(image, i % 2 == 0 ? b : a), "");
    loading = false;
  });
  while (loading) {
    const Runs layout = BlocksOf(image);
    reading = true;
    if (layout != layoutA && layout != layoutB) {
      ADD_FAILURE() << "a reader saw " << layout.size() << " blocks";
      break;
    }
  }
  loader.join();
  EXPECT_EQ(BlocksOf(image), layoutA);
}

}  // namespace
