// Reads an Intel hex or Motorola S-record file and hands its data records to
// a sink, in file order. It knows nothing of images: CHexFile gives it a sink
// that adds to a block map, the fuzz target one that records what it gets.
//
// The file is parsed in a single pass through a window of kWindowSize bytes,
// refilled whenever fewer than 1000 unparsed bytes remain, so a file of any
// size needs only the window. The first character names the format (':'
// Intel hex, 'S' S-records); every record is followed by a two-character
// line end (any pair of CR and LF); a NUL or Ctrl-Z where a record would
// start ends the data. The first error found ends the read; it is reported
// with its line. One reader reads one file at a time; it may be used again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class CHexRecordReader {
 public:
  // Messages of the reader.
  static constexpr const char* kMallocProblem = "malloc Problem";
  static constexpr const char* kUnknownFileType = "Can not identify file type";
  static constexpr const char* kUnexpectedCharacter = "Unexpected character";
  static constexpr const char* kExpectedHex = "Expected Hex character : 0..9, A..F";
  static constexpr const char* kChecksumError = "CheckSum error !";
  static constexpr const char* kExpectedLineEnd = "Expected CR or LF";

  // The read window: a file of any size is parsed through it.
  static constexpr std::size_t kWindowSize = 60000;

  // Where the data records go.
  class ISink {
   public:
    virtual ~ISink() = default;
    // `size` (at least 1) bytes for `address` upward; `address` + `size`
    // may pass 2^32 in a malformed file. Returns "" to go on, or why the
    // bytes cannot be taken: the read ends with that message.
    virtual std::string AddData(std::uint32_t address, std::uint32_t size, const std::uint8_t* data) = 0;
  };

  CHexRecordReader() = default;
  CHexRecordReader(const CHexRecordReader&) = delete;
  CHexRecordReader& operator=(const CHexRecordReader&) = delete;

  // Reads the file behind `fd` from its current position to its end (or
  // the first NUL or Ctrl-Z where a record would start). Returns "" or
  // "Error in line N: message"; the sink has then received the records
  // before the failing one.
  std::string Read(int fd, ISink& sink);

  // The message of the last read's error, "" for none.
  const std::string& Message() const { return m_error; }
  // The line of the last read's error (line ends consumed plus 1).
  int Line() const { return m_lineCount + 1; }

 private:
  enum class Format { kUnknown, kIntel, kSRecord };

  bool HasError() const { return !m_error.empty(); }
  void SetError(std::string message);
  // Steps; each does nothing once an error is recorded.
  bool FillWindow(int fd);
  void ParseIntelRecord();
  void ParseSRecord();
  void ConsumeLineEnd();
  bool ReadRecordBytes(std::uint8_t* out, int count);
  void Deliver(std::uint32_t address, std::uint32_t size, const std::uint8_t* data);

  ISink* m_sink = nullptr;
  std::unique_ptr<char[]> m_window;
  std::string m_error;
  std::size_t m_position = 0;
  std::size_t m_dataEnd = 0;
  bool m_endOfFile = false;
  int m_lineCount = 0;
  std::uint32_t m_base = 0;  // Intel hex address base
  std::uint8_t m_sum = 0;    // running 8-bit record sum
};
