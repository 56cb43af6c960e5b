// Writing the image as Intel hex, S-records and binary; loading binary files.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <sstream>

#include "ImageTestSupport.h"
#include "RecordText.h"

namespace {

using qor::test::Add;
using qor::test::BlocksOf;
using qor::test::BytesOf;
using qor::test::Intel;
using qor::test::LoadText;
using qor::test::MemFile;
using qor::test::RandomBytes;
using qor::test::Runs;
using qor::test::SaveText;
using qor::test::SRec;

// Splits on CR LF. If the text does not end right after a CR LF, a failure is recorded, and the
// trailing piece is left out of the result.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t begin = 0;
  for (std::size_t end; (end = text.find("\r\n", begin)) != std::string::npos; begin = end + 2) {
    lines.push_back(text.substr(begin, end - begin));
  }
  EXPECT_EQ(begin, text.size()) << "every line ends with CR LF";
  return lines;
}

TEST(SaveHex, IntelHexUsesSegmentRecordsAndRecordsOf32Bytes) {
  CHexFile image;
  const auto data = RandomBytes(40, 1);
  // 0x12000 is segment 0x1200 with offset 0. The 40 bytes become a 32-byte record at 0x0000 and an
  // 8-byte record at 0x0020.
  Add(image, 0x12000, data);
  const std::vector<std::string> expected = {
      Intel(2, 0, {0x12, 0x00}),  // ":020000021200EA"
      Intel(0, 0x0000, {data.begin(), data.begin() + 32}),
      Intel(0, 0x0020, {data.begin() + 32, data.end()}),
      ":00000001FF",
  };
  // Pins the helper's output to a literal, so a wrong checksum in Intel() cannot hide a matching
  // mistake in the writer.
  EXPECT_EQ(expected[0], ":020000021200EA");
  EXPECT_EQ(Lines(SaveText(image, CHexFile::kFormatIntelHex)), expected);

  CHexFile empty;
  // An empty image still gets its end record.
  EXPECT_EQ(SaveText(empty, CHexFile::kFormatIntelHex), ":00000001FF\r\n");
}

TEST(SaveHex, IntelHexMovesTheSegmentBaseWhenTheOffsetPasses0xFF00) {
  CHexFile image;
  // The 64 bytes span 0xFEF0..0xFF2F. The first 32-byte record starts at 0xFEF0, below 0xFF00,
  // under segment 0. The next starts at 0xFF10 and needs segment 0x0FF1, so the file holds two
  // records, one segment record and the end record.
  Add(image, 0xFEF0, RandomBytes(64, 2));
  const auto lines = Lines(SaveText(image, CHexFile::kFormatIntelHex));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].substr(0, 9), ":20FEF000");   // below base + 0xFF00: no segment record yet
  EXPECT_EQ(lines[1], Intel(2, 0, {0x0F, 0xF1}));  // base 0xFF10
  EXPECT_EQ(lines[2].substr(0, 9), ":20000000");
}

TEST(SaveHex, SRecordTypeFollowsTheRecordsLastAddressAndTheFileEndsWithS9) {
  CHexFile image;
  const auto low = RandomBytes(8, 3);
  const auto across64k = RandomBytes(32, 4);
  const auto across16m = RandomBytes(64, 5);
  // across64k ends at 0x1000F and needs three address bytes. across16m has 32 bytes up to
  // 0xFFFFFF, then 32 bytes from 0x1000000 that need four.
  const auto top = RandomBytes(32, 6);
  Add(image, 0x100, low);
  Add(image, 0xFFF0, across64k);
  Add(image, 0xFFFFE0, across16m);
  Add(image, 0xFFFFFFE0, top);
  const std::vector<std::string> expected = {
      SRec('1', 0x100, 2, low),
      SRec('2', 0xFFF0, 3, across64k),  // ends at 0x1000F
      SRec('2', 0xFFFFE0, 3, {across16m.begin(), across16m.begin() + 32}),
      SRec('3', 0x1000000, 4, {across16m.begin() + 32, across16m.end()}),
      SRec('3', 0xFFFFFFE0, 4, top),
      "S9030000FC",
  };
  EXPECT_EQ(Lines(SaveText(image, CHexFile::kFormatSRecord)), expected);

  CHexFile empty;
  EXPECT_EQ(SaveText(empty, CHexFile::kFormatSRecord), "S9030000FC\r\n");
}

TEST(SaveHex, OtherFormatsWriteNothingAndEveryFormatClearsTheLastError) {
  CHexFile image;
  Add(image, 0x100, RandomBytes(8, 7));
  // The second add of the same range is refused, which sets the last error.
  Add(image, 0x100, RandomBytes(8, 7));
  ASSERT_EQ(image.GetLastError(), "Multiple definitions for same address !");
  EXPECT_EQ(SaveText(image, 3), "");
  EXPECT_EQ(image.GetLastError(), "");
}

// Every write to /dev/full fails with ENOSPC, whose message ends the expected text. The test is
// skipped where the device cannot be opened.
TEST(SaveHex, AFailedWriteIsReported) {
  CHexFile image;
  Add(image, 0x100, RandomBytes(8, 8));
  const int full = open("/dev/full", O_WRONLY);
  if (full < 0) GTEST_SKIP() << "no /dev/full";
  EXPECT_EQ(image.SaveHex(full, CHexFile::kFormatSRecord), "SaveHex: write failed: No space left on device");
  EXPECT_EQ(image.SaveBin(full, 0x100, 0x107), "SaveBin error");
  close(full);
}

// Written files load back to the same image, below and above the reach of
// extended segment addresses (beyond it the writer switches to extended
// linear addresses and keeps records inside 64 KiB pages).
TEST(SaveHex, WrittenFilesLoadBackToTheSameImage) {
  // layout is both the blocks added and the blocks expected back. linear says whether the Intel
  // hex text must use type-04 records instead of type-02.
  struct Case {
    const char* name;
    Runs layout;
    bool linear;
  };
  const Case cases[] = {
      {"first megabyte", {{0x0, 100}, {0x12000, 70000}, {0xFFF00, 256}}, false},
      {"segment base at its top", {{0xFFFF0, 0xFF20}}, false},
      {"one byte beyond the reach of segments", {{0xFFFF0, 0xFF21}}, true},
      {"beyond the first megabyte", {{0x400, 33}, {0x0800FFF0, 0x20030}, {0xFFFFFF00, 256}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CHexFile image;
    std::uint32_t seed = 10;
    // Seeds start at 11, so each run of a layout gets different bytes.
    for (auto [start, length] : c.layout) Add(image, start, RandomBytes(length, ++seed));
    ASSERT_EQ(BlocksOf(image), c.layout);
    const auto bytes = BytesOf(image);
    for (int format : {CHexFile::kFormatIntelHex, CHexFile::kFormatSRecord}) {
      SCOPED_TRACE(format);
      const std::string text = SaveText(image, format);
      if (format == CHexFile::kFormatIntelHex) {
        // ":02000004" counts only where it starts a line, either after a CR LF or at offset 0, so
        // the same digits inside a data field do not count.
        EXPECT_EQ(text.find("\r\n:02000004") != std::string::npos || text.rfind(":02000004", 0) == 0,
                  c.linear);
        EXPECT_EQ(text.find(":02000002") != std::string::npos, !c.linear);
      }
      CHexFile loaded;
      EXPECT_EQ(LoadText(loaded, text), "");
      EXPECT_EQ(BlocksOf(loaded), c.layout);
      EXPECT_EQ(BytesOf(loaded), bytes);
    }
  }
}

TEST(SaveBin, WritesTheRangeWithFillInGaps) {
  CHexFile image;
  const auto a = RandomBytes(16, 20);
  const auto b = RandomBytes(16, 21);
  Add(image, 0x100, a);
  Add(image, 0x120, b);
  // Reads each address through GetByte, so gap bytes come out as whatever the image reports for
  // unmapped addresses.
  auto expectedRange = [&](std::uint32_t first, std::uint32_t last) {
    std::string bytes;
    // A 64-bit counter, because a uint32 counter could never exceed 0xFFFFFFFF and the loop up to
    // it would not end.
    for (std::uint64_t address = first; address <= last; ++address) {
      bytes += static_cast<char>(image.GetByte(static_cast<std::uint32_t>(address)));
    }
    return bytes;
  };
  struct Case {
    std::uint32_t first, last;
    std::size_t size;
  };
  for (Case c :
       {Case{0x100, 0x12F, 0x30}, Case{0x105, 0x105, 1}, Case{0x110, 0x11F, 16}, Case{0x100, 0x200, 257},
        Case{0xF0, 0x100F0, 0x10001}, Case{0xFFFFFF00, 0xFFFFFFFF, 256}, Case{0x200, 0x1FF, 0}}) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.first << ".." << c.last);
    MemFile file;
    EXPECT_EQ(image.SaveBin(file.fd(), c.first, c.last), "");
    const std::string written = file.Contents();
    ASSERT_EQ(written.size(), c.size);
    if (c.size > 0) {
      EXPECT_EQ(written, expectedRange(c.first, c.last));
    }
  }
  MemFile gap;
  ASSERT_EQ(image.SaveBin(gap.fd(), 0x110, 0x11F), "");
  // 0x110..0x11F lies between the blocks at 0x100 and 0x120, so all 16 bytes are fill, 0xFF.
  EXPECT_EQ(gap.Contents(), std::string(16, '\xFF'));
}

TEST(LoadBin, AddsPiecesOf256BytesNextToWhatIsThere) {
  CHexFile image;
  const auto existing = RandomBytes(256, 30);
  Add(image, 0x1100, existing);
  const auto file = RandomBytes(1000, 31);
  MemFile binary(std::string(file.begin(), file.end()));

  // The piece 0x1100..0x11FF overlaps and is dropped; the others are added.
  EXPECT_EQ(image.LoadBin(binary.fd(), 0x1000), "");
  // The clash shows only in GetLastError; LoadBin itself returns an empty string.
  EXPECT_EQ(image.GetLastError(), "Multiple definitions for same address !");
  // The 256-byte pieces go to 0x1000, 0x1100, 0x1200 and 0x1300 (232 bytes). The dropped piece is
  // covered by the existing block, so everything joins into one block of 1000 bytes.
  EXPECT_EQ(BlocksOf(image), (Runs{{0x1000, 1000}}));
  for (std::uint32_t i = 0; i < 1000; ++i) {
    const std::uint32_t address = 0x1000 + i;
    const std::uint8_t expected =
        address >= 0x1100 && address < 0x1200 ? existing[address - 0x1100] : file[i];
    ASSERT_EQ(image.GetByte(address), expected) << std::hex << address;
  }

  MemFile tooHigh(std::string(300, 'x'));
  // Only 256 of the 300 bytes fit below 2^32, so the error names 256.
  EXPECT_EQ(image.LoadBin(tooHigh.fd(), 0xFFFFFF00),
            "Data loaded at 0xFFFFFF00 runs past address 0xFFFFFFFF after 256 bytes");

  const int directory = open("/", O_RDONLY | O_DIRECTORY);
  // A directory opens but cannot be read, so the first read fails.
  EXPECT_EQ(image.LoadBin(directory, 0), "CHexFile::LoadBin: ReadFile failed");
  close(directory);
}

}  // namespace
