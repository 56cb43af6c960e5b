/*
 * Checks how CBackupImage turns a file read through an open descriptor into an image: a 64-byte
 * header followed by blocks, each a 16-bit little-endian length and then zlib data that inflates
 * to at most 32768 bytes of the file. The fixture writes the content to a temporary file and keeps
 * its descriptor open in fd. Pieces starts at kPrefixSize, reads the block count at offset 62 and
 * inflates each block in turn. The tests check the header fields, the CRC-16 over every byte from
 * offset 62 on, failure on input that does not compress or cannot be read, and that Build leaves
 * the descriptor back at its start.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "TransferTestSupport.h"
#include "library/device/CBackupImage.h"
#include "library/image/Crc16.h"
#include "platform/UniqueFd.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Little-endian: at[0] is the low byte, so the bytes 0x02, 0x00 read as 2.
unsigned U16(const std::uint8_t* at) {
  return at[0] | at[1] << 8;
}
// Two little-endian halves, the lower address first, so 40 00 00 00 reads as 64.
std::uint32_t U32(const std::uint8_t* at) {
  return U16(at) | static_cast<std::uint32_t>(U16(at + 2)) << 16;
}

class BackupImageTest : public ::testing::Test {
 protected:
  // Builds the image of a file holding `content`; the file is left open.
  bool Build(const std::string& content) {
    // The descriptor stays in fd after Build so a test can still ask where Build left its file
    // position.
    fd.Reset(::open(folder.Write("cf.bin", content).c_str(), O_RDONLY));
    return image.Build(fd.Get());
  }
  // The blocks of the image, inflated.
  std::vector<std::string> Pieces() const {
    std::vector<std::string> pieces;
    const std::uint8_t* data = image.GetData();
    std::size_t at = CBackupImage::kPrefixSize;
    // The block count is the 16-bit value at offset 62, right before the first block.
    for (unsigned i = 0; i < U16(data + 62); ++i) {
      const unsigned length = U16(data + at);
      // 0x8000 bytes is the most one block may inflate to; a larger block makes uncompress fail
      // with a code other than Z_OK.
      std::string plain(0x8000, '\0');
      uLongf plainLength = plain.size();
      EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(plain.data()), &plainLength, data + at + 2, length),
                Z_OK);
      plain.resize(plainLength);
      pieces.push_back(plain);
      // Step over the 2-byte length and its compressed bytes to reach the next block's length.
      at += 2 + length;
    }
    // Each block must follow the one before it with no gap, and the last must end exactly at
    // GetSize.
    EXPECT_EQ(at, static_cast<std::size_t>(image.GetSize())) << "the blocks fill the image";
    return pieces;
  }

  TempFolder folder;
  UniqueFd fd;
  CBackupImage image;
};

// With no content the image is only the header: offset 45 holds the total of 64, offset 58 holds 2
// because only the zero block count follows offset 62, and offset 56 holds the CRC-16 of those 2
// bytes.
TEST_F(BackupImageTest, AnEmptyFileGivesTheHeaderAndNoBlocks) {
  ASSERT_TRUE(Build(""));
  ASSERT_EQ(image.GetSize(), 64);
  const std::uint8_t* data = image.GetData();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), 7), "SEGHEAD");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data + 8), 6), "BKUPCF");
  EXPECT_EQ(data[14], 0xFF);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data + 21), 5), "01.00");
  EXPECT_EQ(U32(data + 45), 64u) << "the segment's length with its header";
  EXPECT_EQ(U32(data + 58), 2u) << "the bytes from offset 62 on";
  EXPECT_EQ(U16(data + 62), 0u);
  EXPECT_EQ(U16(data + 56), Crc16Buffer(data + 62, 2));
}

TEST_F(BackupImageTest, AFileOf40000BytesGivesTwoBlocksThatInflateToIt) {
  std::string content;
  // Each character is the 14-character pattern shifted up by i / 5000, so i = 5000 gives 'c' + 1 =
  // 'd'; the text changes every 5000 bytes yet still compresses. 40000 bytes split as 32768 +
  // 7232.
  for (int i = 0; i < 40000; ++i) content += static_cast<char>("configuration "[i % 14] + i / 5000);
  ASSERT_TRUE(Build(content));
  const std::vector<std::string> pieces = Pieces();
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0].size(), 32768u);
  EXPECT_EQ(pieces[1].size(), 7232u);
  EXPECT_EQ(pieces[0] + pieces[1], content);
  const std::uint8_t* data = image.GetData();
  const std::uint32_t size = static_cast<std::uint32_t>(image.GetSize());
  EXPECT_EQ(U32(data + 45), size);
  EXPECT_EQ(U32(data + 58), size - 62);
  EXPECT_EQ(U16(data + 56), Crc16Buffer(data + 62, size - 62));
  EXPECT_EQ(::lseek(fd.Get(), 0, SEEK_CUR), 0) << "the file is back at its start";
}

TEST_F(BackupImageTest, APieceThatDoesNotShrinkCannotBeKept) {
  std::mt19937 rng(7);
  std::string noise(40000, '\0');
  for (char& c : noise) c = static_cast<char>(rng());
  // The fixed seed 7 makes the noise the same on every run; a failed Build must leave no size and
  // a null data pointer.
  EXPECT_FALSE(Build(noise)) << "32768 random bytes do not compress into 32768";
  EXPECT_EQ(image.GetSize(), 0);
  EXPECT_EQ(image.GetData(), nullptr);
  // The download goes on to load the configuration from this descriptor:
  // left behind the first piece, it would write only the file's tail.
  EXPECT_EQ(::lseek(fd.Get(), 0, SEEK_CUR), 0) << "the file is back at its start";
}

TEST_F(BackupImageTest, AFileThatCannotBeReadGivesNoImage) {
  // A write-only descriptor cannot be read, so Build has nothing to compress and must report
  // failure with no image.
  const int writeOnly = ::open(folder.Write("w.bin", "abc").c_str(), O_WRONLY);
  EXPECT_FALSE(image.Build(writeOnly));
  EXPECT_EQ(image.GetSize(), 0);
  ::close(writeOnly);
}

}  // namespace
