// The remote's flash memory and the segment headers in it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "simulator/CFlashMemory.h"
#include "simulator/SegmentHeaders.h"

namespace qor::sim::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The flash spans 0x1000 to 0x13FF in sectors of 0x100, and reads outside that range return 0xFF
// like blank flash. Program returns nullopt on success, or the first address where a bit would
// have to go from 0 to 1.
TEST(FlashMemory, ProgrammingOnlyClearsBitsAndErasingTakesWholeSectors) {
  CFlashMemory flash(0x1000, 0x400, 0x100);                           // four sectors of 256 bytes
  EXPECT_EQ(flash.Read(0x0FFE, 4), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));  // blank, and blank outside
  const Bytes first{0xF0, 0x0F, 0x55};
  // 0x11FF is the last byte of the sector at 0x1100, so the three bytes land in two sectors.
  EXPECT_EQ(flash.Program(0x11FF, first.data(), first.size()), std::nullopt);  // across a sector boundary
  EXPECT_EQ(flash.Read(0x11FF, 3), first);
  // 0x0F over 0xF0 would need bits to rise: the byte becomes 0x00 and the failure is reported there.
  const Bytes second{0x0F, 0x0F};
  // The second byte, 0x0F over 0x0F, needs no bit to rise, so only 0x11FF is reported.
  EXPECT_EQ(flash.Program(0x11FF, second.data(), second.size()), 0x11FFu);
  EXPECT_EQ(flash.Read(0x11FF, 2), (Bytes{0x00, 0x0F}));

  // 0x11FF and 0x1200 lie in the sectors at 0x1100 and 0x1200, which makes two. SectorStart rounds
  // down to the sector size and NextSectorStart rounds up past it.
  EXPECT_EQ(flash.SectorsTouched(0x11FF, 2), 2u);
  EXPECT_EQ(flash.SectorStart(0x12AB), 0x1200u);
  EXPECT_EQ(flash.NextSectorStart(0x12AB), 0x1300u);
  EXPECT_EQ(flash.NextSectorStart(0x13FF), 0x1400u);  // the end of the flash
  flash.EraseSectors(0x1250, 1);                      // a single byte takes its whole sector
  EXPECT_EQ(flash.Read(0x1200, 1), Bytes{0xFF});
  EXPECT_EQ(flash.ByteAt(0x11FF), 0x00);  // the sector before stays
  // After the erase only 0x11FF holds data, so the first and the last non-blank byte are both
  // found there.
  EXPECT_EQ(flash.FirstNotBlank(0x1000, 0x400), 0x11FFu);
  EXPECT_EQ(flash.LastNotBlank(0x1000, 0x400), 0x11FFu);
  flash.EraseAll();
  EXPECT_EQ(flash.FirstNotBlank(0x1000, 0x400), std::nullopt);

  // Contains accepts an empty range at the end address 0x1400 but not two bytes from 0x13FF.
  // FirstOutside gives the first address of the range that lies beyond the flash: here the end
  // 0x1400, or the start 0x0F00 itself. It returns nullopt when the whole range fits.
  EXPECT_TRUE(flash.Contains(0x1000, 0x400));
  EXPECT_TRUE(flash.Contains(0x1400, 0));
  EXPECT_FALSE(flash.Contains(0x13FF, 2));
  EXPECT_EQ(flash.FirstOutside(0x13FE, 4), 0x1400u);
  EXPECT_EQ(flash.FirstOutside(0x0F00, 4), 0x0F00u);
  EXPECT_EQ(flash.FirstOutside(0x1000, 0x400), std::nullopt);
}

TEST(FlashMemory, FindsPatternsAcrossSectorsAndBlankGaps) {
  CFlashMemory flash(0, 0x1000, 0x100);
  const std::string text = "SEGHEAD";
  // The copy at 0x3FC covers 0x3FC to 0x402, crossing the sector boundary at 0x400.
  flash.Write(0x3FC, reinterpret_cast<const std::uint8_t*>(text.data()),
              text.size());  // runs into the next sector
  flash.Write(0x800, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  // Find searches from the given address onward, so starting one byte past a match skips it: from
  // 0x3FD it finds the copy at 0x800, and from 0x801 it finds none.
  EXPECT_EQ(flash.Find(text, 0), 0x3FCu);
  EXPECT_EQ(flash.Find(text, 0x3FD), 0x800u);
  EXPECT_EQ(flash.Find(text, 0x801), std::nullopt);
}

// The file is a raw image of all 0x800 bytes, with file offset 0 standing for the flash base
// 0x200000. Data at 0x200400 therefore sits at offset 0x400, and the unwritten byte after it reads
// 0xFF.
TEST(FlashMemory, RawImageFilesHoldTheWholeFlashFromItsBase) {
  const auto path = std::filesystem::temp_directory_path() / ("qorsim-flash-" + std::to_string(::getpid()));
  CFlashMemory flash(0x200000, 0x800, 0x200);
  const Bytes bytes{1, 2, 3};
  flash.Write(0x200400, bytes.data(), bytes.size());
  ASSERT_EQ(flash.SaveFile(path.string()), "");
  EXPECT_EQ(std::filesystem::file_size(path), 0x800u);
  std::ifstream in(path, std::ios::binary);
  in.seekg(0x400);
  char read[4];
  in.read(read, 4);
  EXPECT_EQ(Bytes(read, read + 4), (Bytes{1, 2, 3, 0xFF}));

  CFlashMemory other(0x200000, 0x800, 0x200);
  ASSERT_EQ(other.LoadFile(path.string()), "");
  EXPECT_EQ(other.Read(0x2003FF, 5), (Bytes{0xFF, 1, 2, 3, 0xFF}));
  // A file larger than the flash is refused, with a message giving the flash size in decimal:
  // 0x400 is 1024.
  CFlashMemory smaller(0x200000, 0x400, 0x200);
  EXPECT_NE(smaller.LoadFile(path.string()).find("more than the flash's 1024"), std::string::npos);
  EXPECT_NE(other.LoadFile("/nonexistent/flash.bin").find("cannot open"), std::string::npos);
  std::filesystem::remove(path);
}

// The identifier sits at byte 8, padded with 0xFF. Bytes 45 and 46, read as a little-endian 16-bit
// value, give 1056, which is the length argument 1000 plus the 56 stored in byte 44.
TEST(SegmentHeaders, AreFoundByIdentifierAndAfterAnAddressAndMarkedValid) {
  CFlashMemory flash(0x10000, 0x10000, 0x1000);
  const Bytes cf = BuildSegmentHeader("CF", "01.00", 1000, "2026- 3- 5", " 9: 7: 3");
  ASSERT_EQ(cf.size(), kSegmentHeaderSize);
  EXPECT_EQ(Bytes(cf.begin() + 8, cf.begin() + 15), (Bytes{'C', 'F', 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(cf[44], 56);
  EXPECT_EQ(cf[45] | (cf[46] << 8), 1056);
  EXPECT_TRUE(IsSegmentHeader(cf.data()));
  Bytes broken = cf;
  broken[20] ^= 1;  // the 16-bit sum no longer holds
  EXPECT_FALSE(IsSegmentHeader(broken.data()));

  const Bytes db = BuildSegmentHeader("DB", "01.00", 0, "2026- 3- 5", " 9: 7: 3");
  // The broken header at 0x10100 comes first in the flash, but FindSegment passes over it because
  // it fails IsSegmentHeader.
  flash.Write(0x10100, broken.data(), broken.size());
  flash.Write(0x12000, cf.data(), cf.size());
  flash.Write(0x13000, db.data(), db.size());
  EXPECT_EQ(FindSegment(flash, "CF"), 0x12000u) << "a broken header is no header";
  EXPECT_EQ(FindSegment(flash, "DB"), 0x13000u);
  // Identifiers match whole: "C" does not find "CF", and "BKUPCF" finds nothing.
  EXPECT_EQ(FindSegment(flash, "C"), std::nullopt);
  EXPECT_EQ(FindSegment(flash, "BKUPCF"), std::nullopt);
  // FindHeaderFrom returns the first valid header at or after the address, so starting one byte
  // past 0x12000 gives 0x13000.
  EXPECT_EQ(FindHeaderFrom(flash, 0x12001), 0x13000u);
  EXPECT_EQ(FindHeaderFrom(flash, 0x13001), std::nullopt);

  // MarkSegmentValid writes a mark that SegmentMarkedValid reads back, and the header still passes
  // IsSegmentHeader afterwards.
  EXPECT_FALSE(SegmentMarkedValid(flash, 0x12000));
  MarkSegmentValid(flash, 0x12000);
  EXPECT_TRUE(SegmentMarkedValid(flash, 0x12000));
  EXPECT_TRUE(IsSegmentHeader(flash.Read(0x12000, kSegmentHeaderSize).data()))
      << "the mark is outside the sums";
}

}  // namespace
}  // namespace qor::sim::test
