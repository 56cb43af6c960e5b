// Loading Intel hex and S-record text files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <thread>

#include "ImageTestSupport.h"
#include "RecordText.h"

namespace {

using qor::test::BytesOf;
using qor::test::Intel;
using qor::test::LoadText;
using qor::test::SRec;

// kIntelEof is the type-01 record with no data and address 0. Its checksum is 0x100 - 1 = 0xFF, so
// it reads ":00000001FF".
const std::string kEnd = "\r\n";
const std::string kIntelEof = Intel(0x01, 0, {});

using Bytes = std::map<std::uint32_t, std::uint8_t>;

// Maps address + i to data[i]. Empty data gives an empty map.
Bytes At(std::uint32_t address, const std::vector<std::uint8_t>& data) {
  Bytes bytes;
  for (std::size_t i = 0; i < data.size(); ++i) bytes[address + static_cast<std::uint32_t>(i)] = data[i];
  return bytes;
}

// std::map::insert keeps a's value where both maps hold a key, so merging overlapping maps keeps
// the first map's bytes.
Bytes Merge(Bytes a, const Bytes& b) {
  a.insert(b.begin(), b.end());
  return a;
}

// The cast to unsigned char keeps std::tolower defined for chars with the high bit set. The ':'
// and the line ends pass through unchanged.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

TEST(LoadHex, LoadsWhatTheRecordsSay) {
  struct Case {
    const char* name;
    std::string text;
    Bytes bytes;
  };
  // Worked addresses: in the segment case the base 0x1200 times 16 is 0x12000, and offset 4 gives
  // 0x12004. In the linear case 0x0801 << 16 plus 0xFFFF is 0x0801FFFF, so the second byte lands
  // at 0x08020000 instead of wrapping back to 0x08010000.
  const Case cases[] = {
      {"Intel hex", Intel(0, 0x10, {1, 2}) + kEnd + Intel(0, 0x40, {3}) + kEnd + kIntelEof + kEnd,
       Merge(At(0x10, {1, 2}), At(0x40, {3}))},
      {"lowercase digits", Lower(Intel(0, 0xAB, {0xCD, 0xEF}) + kEnd + kIntelEof + kEnd),
       At(0xAB, {0xCD, 0xEF})},
      {"an end record in the middle does not end the load",
       Intel(0, 0x10, {1, 2}) + kEnd + kIntelEof + kEnd + Intel(0, 0x12, {3}) + kEnd, At(0x10, {1, 2, 3})},
      {"last record without line end", Intel(0, 0x10, {1}) + kEnd + Intel(0, 0x11, {2}), At(0x10, {1, 2})},
      {"Ctrl-Z ends the data", Intel(0, 0x10, {1}) + kEnd + "\x1A" + Intel(0, 0x20, {2}) + kEnd,
       At(0x10, {1})},
      {"Ctrl-Z right behind a record", Intel(0, 0x10, {1}) + "\x1A" + "garbage", At(0x10, {1})},
      {"NUL ends the data", Intel(0, 0x10, {1}) + kEnd + std::string(1, '\0') + Intel(0, 0x20, {2}) + kEnd,
       At(0x10, {1})},
      {"any two-character line end",
       Intel(0, 0, {1}) + "\n\r" + Intel(0, 1, {2}) + "\r\r" + Intel(0, 2, {3}) + "\n\n" + kIntelEof,
       At(0, {1, 2, 3})},
      {"extended segment address",
       Intel(2, 0, {0x12, 0x00}) + kEnd + Intel(0, 0x0004, {0xAA, 0xBB}) + kEnd + kIntelEof + kEnd,
       At(0x12004, {0xAA, 0xBB})},
      {"extended linear address, offsets do not wrap at 64 KiB",
       Intel(4, 0, {0x08, 0x01}) + kEnd + Intel(0, 0xFFFF, {1, 2}) + kEnd + kIntelEof + kEnd,
       At(0x0801FFFF, {1, 2})},
      {"start address records are checked and ignored",
       Intel(3, 0, {0, 0, 1, 0}) + kEnd + Intel(5, 0, {0, 0, 1, 0}) + kEnd + Intel(0, 0, {9}) + kEnd,
       At(0, {9})},
      {"zero-length data records add nothing", Intel(0, 0x500, {}) + kEnd + Intel(0, 0x10, {1}) + kEnd,
       At(0x10, {1})},
      {"S-records of every address size",
       SRec('0', 0, 2, {'h', 'd', 'r'}) + kEnd + SRec('1', 0x1234, 2, {1}) + kEnd +
           SRec('2', 0x123456, 3, {2}) + kEnd + SRec('3', 0x12345678, 4, {3}) + kEnd + SRec('5', 3, 2, {}) +
           kEnd + SRec('7', 0, 4, {}) + kEnd,
       Merge(Merge(At(0x1234, {1}), At(0x123456, {2})), At(0x12345678, {3}))},
      {"other S-record types are checked and ignored",
       SRec('Z', 0x10, 2, {1}) + kEnd + SRec('~', 0, 1, {}) + kEnd + SRec('1', 0x20, 2, {5}) + kEnd +
           SRec('9', 0, 2, {}) + kEnd,
       At(0x20, {5})},
      {"an S-record with no data bytes adds nothing", SRec('1', 0x40, 2, {}) + kEnd + SRec('1', 0x10, 2, {1}),
       At(0x10, {1})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh image for each case, so no bytes carry over from the case before.
    CHexFile image;
    EXPECT_EQ(LoadText(image, c.text), "");
    EXPECT_EQ(BytesOf(image), c.bytes);
  }
}

TEST(LoadHex, ReportsTheFirstErrorWithItsLineAndLeavesAnEmptyImage) {
  const std::string good = Intel(0, 0x10, {1, 2, 3}) + kEnd;
  std::string badChecksum = Intel(0, 0x20, {4});
  // Flips the last hex digit between '0' and '1', so the digit always changes and the checksum no
  // longer matches.
  badChecksum.back() = badChecksum.back() == '0' ? '1' : '0';
  struct Case {
    const char* name;
    std::string text;
    std::string error;
  };
  // Worked numbers: "S10200FD" has count 2, but an S1 record needs 2 address bytes plus the
  // checksum, so 3. The S3 record built with 3 address bytes has count 0 + 3 + 1 = 4, where 5 are
  // needed. Base 0xFFFF << 16 plus 0xFFFF is 0xFFFFFFFF, so a second byte would need address 2^32.
  const Case cases[] = {
      {"empty file", "", "Error in line 1: Can not identify file type"},
      {"unknown first character", "#" + good, "Error in line 1: Can not identify file type"},
      {"single LF line ends", Intel(0, 0, {1}) + "\n" + kIntelEof + "\n",
       "Error in line 2: Expected CR or LF"},
      {"single CR line ends", Intel(0, 0, {1}) + "\r" + kIntelEof + "\r",
       "Error in line 2: Expected CR or LF"},
      {"an extra empty line at the end", good + kIntelEof + kEnd + kEnd,
       "Error in line 3: Unexpected character"},
      {"characters behind a record", good + Intel(0, 0x20, {4}) + " ;x" + kEnd,
       "Error in line 2: Expected CR or LF"},
      {"bad hex digit wins over the checksum", good + ":01002000G4" + kEnd,
       "Error in line 2: Expected Hex character : 0..9, A..F"},
      {"record cut short by the end of the file", good + ":0400200001",
       "Error in line 2: Expected Hex character : 0..9, A..F"},
      {"checksum", good + Intel(0, 0x30, {5}) + kEnd + badChecksum + kEnd,
       "Error in line 3: CheckSum error !"},
      {"S-record line in an Intel hex file", good + SRec('1', 0x20, 2, {4}) + kEnd,
       "Error in line 2: Unexpected character"},
      {"Intel hex line in an S-record file", SRec('1', 0x20, 2, {4}) + kEnd + good,
       "Error in line 2: Unexpected character"},
      {"control character as S-record type",
       SRec('1', 0x20, 2, {4}) + kEnd +
           "S\x01"
           "0300FC",
       "Error in line 2: Unexpected character"},
      {"S-record type from 0x80 up",
       "S\x80"
       "0300FC",
       "Error in line 1: Unexpected character"},
      {"bytes defined twice", good + Intel(0, 0x30, {9}) + kEnd + Intel(0, 0x12, {7}) + kEnd,
       "Error in line 3: Multiple definitions for same address !"},
      {"extended segment record with one byte", good + Intel(2, 0, {0x12}) + kEnd,
       "Error in line 2: Record type 02 too short: count 01, expected at least 02"},
      {"extended linear record without data", Intel(4, 0, {}) + kEnd + good,
       "Error in line 1: Record type 04 too short: count 00, expected at least 02"},
      {"S1 record shorter than its address", "S10200FD" + kEnd,
       "Error in line 1: S1 record too short: count 02, expected at least 03"},
      {"S3 record shorter than its address", SRec('1', 0, 2, {1}) + kEnd + SRec('3', 0x10000, 3, {}) + kEnd,
       "Error in line 2: S3 record too short: count 04, expected at least 05"},
      {"data beyond address 0xFFFFFFFF", Intel(4, 0, {0xFF, 0xFF}) + kEnd + Intel(0, 0xFFFF, {1, 2}) + kEnd,
       "Error in line 2: Data at 0xFFFFFFFF (2 bytes) runs past address 0xFFFFFFFF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CHexFile image;
    // ASSERT stops the case if good itself fails, because the checks below would then prove
    // nothing about a load dropping earlier contents.
    ASSERT_EQ(LoadText(image, good), "");  // a failed load also drops what was there
    EXPECT_EQ(LoadText(image, c.text), c.error);
    // Both size and block count are checked, so an image that kept an empty block would also fail.
    EXPECT_EQ(image.GetSize(), 0u);
    EXPECT_EQ(image.GetBlockCount(), 0u);
  }
}

TEST(LoadHex, IgnoredSRecordTypesStillNeedAGoodChecksum) {
  for (char type : {'0', '5', '7', '8', '9'}) {
    SCOPED_TRACE(type);
    // The address width follows the record type: 4 bytes for S7, 3 for S8, 2 for the others.
    // Changing the last digit between 'A' and 'B' always spoils the checksum.
    std::string record = SRec(type, 0, type == '7' ? 4 : type == '8' ? 3 : 2, {});
    record.back() = record.back() == 'A' ? 'B' : 'A';
    CHexFile image;
    EXPECT_EQ(LoadText(image, SRec('1', 0x10, 2, {1}) + kEnd + record + kEnd),
              "Error in line 2: CheckSum error !");
  }
}

// A file far larger than the read window: records straddle its refills and
// line numbers keep counting across them.
TEST(LoadHex, LargeFilesGoThroughTheWindow) {
  // 20000 contiguous 16-byte records from 0x00FF0000 end at 0x0103E1FF, across the 16 MiB
  // boundary. Each S3 line is 46 characters plus CR LF, so the text is 960000 characters long.
  constexpr int kRecords = 20000;
  std::vector<std::string> lines;
  Bytes expected;
  for (int i = 0; i < kRecords; ++i) {
    const std::uint32_t address = 0x00FF0000u + 16u * static_cast<std::uint32_t>(i);
    const auto data = qor::test::RandomBytes(16, static_cast<std::uint32_t>(i));
    lines.push_back(SRec('3', address, 4, data));
    // Moving the growing map into Merge avoids copying it on each of the 20000 records.
    expected = Merge(std::move(expected), At(address, data));
  }
  auto join = [](const std::vector<std::string>& all) {
    std::string text;
    for (const auto& l : all) text += l + kEnd;
    return text;
  };
  const std::string text = join(lines);
  ASSERT_GT(text.size(), 10 * CHexFile::kWindowSize);

  CHexFile image;
  EXPECT_EQ(LoadText(image, text), "");
  EXPECT_EQ(BytesOf(image), expected);
  // The records touch end to end, so they must join into one block.
  EXPECT_EQ(image.GetBlockCount(), 1u);

  auto broken = lines;
  broken[14999][20] = 'x';
  EXPECT_EQ(LoadText(image, join(broken)), "Error in line 15000: Expected Hex character : 0..9, A..F");
  EXPECT_EQ(image.GetSize(), 0u);

  // From a pipe the data arrives in small pieces; the result is the same.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // 4093-byte pieces do not line up with the 48-character lines, so records are split across
  // reads. Closing the write end gives the loader its end of file. The read end is closed only
  // after join, so the writer never writes into a closed pipe.
  std::thread writer([&] {
    for (std::size_t at = 0; at < text.size(); at += 4093) {
      const std::size_t n = std::min<std::size_t>(4093, text.size() - at);
      if (write(fds[1], text.data() + at, n) != static_cast<ssize_t>(n)) break;
    }
    close(fds[1]);
  });
  // The same image that the broken load just emptied, so this also shows it is usable after a
  // failed load.
  EXPECT_EQ(image.LoadHex(fds[0]), "");
  writer.join();
  close(fds[0]);
  EXPECT_EQ(BytesOf(image), expected);
}

}  // namespace
