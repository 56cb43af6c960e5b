// The record reader on its own: what it hands its sink, and how a refusing
// sink ends a read.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ImageTestSupport.h"
#include "RecordText.h"
#include "library/image/CHexRecordReader.h"

namespace {

using qor::test::Intel;
using qor::test::MemFile;
using qor::test::SRec;

const std::string kEnd = "\r\n";

struct Record {
  std::uint32_t address;
  std::vector<std::uint8_t> bytes;
  bool operator==(const Record&) const = default;
};

// Keeps what it is given; refuses the bytes for one address.
class RecordingSink : public CHexRecordReader::ISink {
 public:
  std::string AddData(std::uint32_t address, std::uint32_t size, const std::uint8_t* data) override {
    if (refuseAt && address == *refuseAt) return "refused";
    records.push_back({address, std::vector<std::uint8_t>(data, data + size)});
    return {};
  }
  std::optional<std::uint32_t> refuseAt;
  std::vector<Record> records;
};

std::string Read(CHexRecordReader& reader, RecordingSink& sink, const std::string& text) {
  MemFile file(text);
  return reader.Read(file.fd(), sink);
}

TEST(RecordReader, HandsOverTheDataRecordsInFileOrderAndJudgesNoAddresses) {
  // Overlaps and descending addresses are the sink's business; empty data
  // records never reach it.
  CHexRecordReader reader;
  RecordingSink sink;
  EXPECT_EQ(Read(reader, sink,
                 Intel(0, 0x20, {1, 2}) + kEnd + Intel(0, 0x10, {3}) + kEnd + Intel(0, 0x21, {4}) + kEnd +
                     Intel(0, 0x30, {}) + kEnd + Intel(4, 0, {0xFF, 0xFF}) + kEnd + Intel(0, 0xFFFF, {5, 6}) +
                     kEnd + Intel(1, 0, {})),
            "");
  const std::vector<Record> expected = {
      {0x20, {1, 2}}, {0x10, {3}}, {0x21, {4}}, {0xFFFFFFFF, {5, 6}},  // the sink decides about 2^32
  };
  EXPECT_EQ(sink.records, expected);
  EXPECT_EQ(reader.Message(), "");
}

TEST(RecordReader, ARefusingSinkEndsTheReadAtItsLine) {
  CHexRecordReader reader;
  RecordingSink sink;
  sink.refuseAt = 0x1234;
  EXPECT_EQ(Read(reader, sink,
                 SRec('1', 0x1000, 2, {1}) + kEnd + SRec('1', 0x1234, 2, {2}) + kEnd +
                     SRec('1', 0x2000, 2, {3}) + kEnd),
            "Error in line 2: refused");
  EXPECT_EQ(sink.records, (std::vector<Record>{{0x1000, {1}}}));
  EXPECT_EQ(reader.Message(), "refused");
  EXPECT_EQ(reader.Line(), 2);
}

TEST(RecordReader, EachReadStartsAfresh) {
  // No address base, line count or error carries over from one read to the next.
  CHexRecordReader reader;
  RecordingSink first;
  EXPECT_EQ(Read(reader, first, Intel(4, 0, {0x08, 0x00}) + kEnd + Intel(0, 0x10, {1}) + kEnd + ":0G"),
            "Error in line 3: Expected Hex character : 0..9, A..F");
  EXPECT_EQ(first.records, (std::vector<Record>{{0x08000010, {1}}}));

  RecordingSink second;
  EXPECT_EQ(Read(reader, second, Intel(0, 0x10, {2}) + kEnd), "");
  EXPECT_EQ(second.records, (std::vector<Record>{{0x10, {2}}}));
  EXPECT_EQ(reader.Message(), "");

  RecordingSink third;
  EXPECT_EQ(Read(reader, third, ""), "Error in line 1: Can not identify file type");
  EXPECT_TRUE(third.records.empty());
}

}  // namespace
