// The memory image: a sparse map from 32-bit addresses to bytes, loaded from
// Intel hex, Motorola S-record and binary files, written back as any of them,
// and checksummed with the library's CRC-16.
//
// The library holds one image (GetHexFile()); the flash link thread reads it
// while it programs a target and adds to it while it reads one back, the
// caller's thread loads, saves and clears it between flash jobs. AddData is
// the one operation that takes the lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "library/image/BlockBuffer.h"
#include "library/image/Crc16.h"

// One contiguous run of image bytes. Between two blocks there is always at
// least one unmapped address.
struct HexBlock {
  std::uint32_t start = 0;   // address of the first byte
  std::uint32_t length = 0;  // bytes in use
  std::size_t front = 0;     // unused room in front of the first byte
  BlockBuffer buffer;

  std::size_t capacity() const { return buffer.Capacity(); }
  const std::uint8_t* data() const { return buffer.Data() + front; }
  std::uint8_t* data() { return buffer.Data() + front; }
  // One past the last address (may be 2^32).
  std::uint64_t end() const { return std::uint64_t{start} + length; }
};

class CHexFile {
 public:
  // Messages of the loader and writers.
  static constexpr const char* kMallocProblem = "malloc Problem";
  static constexpr const char* kUnknownFileType = "Can not identify file type";
  static constexpr const char* kUnexpectedCharacter = "Unexpected character";
  static constexpr const char* kExpectedHex = "Expected Hex character : 0..9, A..F";
  static constexpr const char* kChecksumError = "CheckSum error !";
  static constexpr const char* kExpectedLineEnd = "Expected CR or LF";
  static constexpr const char* kMultipleDefinitions = "Multiple definitions for same address !";
  static constexpr const char* kLoadBinReadFailed = "CHexFile::LoadBin: ReadFile failed";
  static constexpr const char* kSaveBinError = "SaveBin error";

  // Text formats of SaveHex.
  static constexpr int kFormatIntelHex = 1;
  static constexpr int kFormatSRecord = 2;

  // The loader's read window: a file of any size is parsed through it.
  static constexpr std::size_t kWindowSize = 60000;

  CHexFile() = default;
  CHexFile(const CHexFile&) = delete;
  CHexFile& operator=(const CHexFile&) = delete;
  ~CHexFile() = default;

  // Empties the image, then reads an Intel hex or S-record file from the
  // file descriptor (from its current position). Returns "" on success, else
  // "Error in line N: message" and leaves the image empty.
  std::string LoadHex(int fd);

  // Adds the whole file's bytes at `address` upward, in pieces of 256 bytes,
  // without clearing the image first. A piece that overlaps data already in
  // the image is dropped (and recorded as the last error). Returns "" or the
  // read failure.
  std::string LoadBin(int fd, std::uint32_t address);

  // Adds `size` bytes at `address`. Bytes that overlap the image, or that
  // would run past address 0xFFFFFFFF, are not added and the reason is
  // recorded as the last error; size <= 0 adds nothing.
  void AddData(std::uint32_t address, int size, const std::uint8_t* data);

  // Writes the whole image: kFormatIntelHex or kFormatSRecord; any other
  // format writes nothing. Clears the last error. Returns "" or the failure
  // of a write.
  std::string SaveHex(int fd, int format);

  // Writes the bytes of first..last (inclusive), 0xFF where unmapped;
  // nothing when first > last. Returns "" or "SaveBin error".
  std::string SaveBin(int fd, std::uint32_t first, std::uint32_t last) const;

  void Clear();

  std::uint32_t GetSize() const { return m_size; }
  std::uint32_t GetFirstAddress() const;
  // The address of the last mapped byte, 0 for an empty image.
  std::uint32_t GetLastAddress() const;
  std::size_t GetBlockCount() const { return m_blocks.size(); }

  // The contiguous bytes available at *address: when *address is unmapped it
  // moves to the start of the next block. Returns the number of bytes from
  // *address to the end of its block (at most INT_MAX), 0 when no block lies
  // at or after *address.
  int GetNextData(const std::uint8_t** data, std::uint32_t* address) const;

  // The byte at `address`, 0xFF where unmapped.
  std::uint8_t GetByte(std::uint32_t address) const;

  // The first block whose last address is at or above `address`, or null.
  const HexBlock* FindBlock(std::uint32_t address) const;

  // Copies `length` bytes from `address` on into `buffer`, `fill` where
  // unmapped (also beyond address 0xFFFFFFFF).
  void ReadRange(std::uint8_t* buffer, std::uint32_t address, int length, std::uint8_t fill) const;

  // Calls `visit` for each block in address order.
  void ForEachBlock(const std::function<void(const HexBlock&)>& visit) const;

  // Adds the bytes of the addresses from..to-1 to `crc` in `variant`, 0xFF
  // where unmapped.
  std::uint16_t CrcOfRange(Crc16Variant variant, std::uint16_t crc, std::uint64_t from,
                           std::uint64_t to) const;

  // What the image checksum covers besides the image, and how it is formed.
  // The flash module gives these from the boot loader's identify reply and
  // decides whether a checksum applies at all.
  struct ChecksumInputs {
    Crc16Variant variant = Crc16Variant::kNormal;
    std::uint32_t region1Start = 0;
    std::uint32_t region1Length = 0;
    bool operator==(const ChecksumInputs&) const = default;
  };

  // The image checksum, as the boot loader computes it over the same range:
  // starting from 0xFFFF, the bytes from the first address up to, not
  // including, the last mapped byte, then region 1 (0xFF where unmapped), in
  // `inputs.variant`. A pure function of the image and the inputs; the last
  // result is cached until the image changes.
  std::uint32_t GetChecksum(const ChecksumInputs& inputs);
  std::uint32_t ComputeChecksum(const ChecksumInputs& inputs);
  // True while the cached checksum matches the image (for the inputs it was
  // last computed with).
  bool IsChecksumValid() const { return m_checksumValid.load(); }

  // The last error of a load, or the last overlap recorded by AddData; empty
  // for none.
  std::string GetLastError() const;

 private:
  using BlockMap = std::map<std::uint32_t, HexBlock>;

  void AddDataLocked(std::uint32_t address, std::uint32_t size, const std::uint8_t* data);
  void SetError(std::string message);
  bool HasError() const { return !m_lastError.empty(); }

  // Loader steps; each does nothing once an error is recorded.
  bool FillWindow(int fd);
  void ParseIntelRecord();
  void ParseSRecord();
  void ConsumeLineEnd();
  bool ReadRecordBytes(std::uint8_t* out, int count);

  mutable std::mutex m_lock;
  std::atomic<bool> m_checksumValid{false};
  std::atomic<std::uint32_t> m_checksum{0};
  ChecksumInputs m_checksumInputs;
  BlockMap m_blocks;
  std::uint32_t m_size = 0;
  // Where the last addition went: records in address order continue it
  // without a search.
  BlockMap::iterator m_hint = m_blocks.end();

  // Loader state: one set for the image.
  std::string m_lastError;
  char* m_window = nullptr;
  std::size_t m_position = 0;
  std::size_t m_dataEnd = 0;
  bool m_endOfFile = false;
  int m_lineCount = 0;
  std::uint32_t m_base = 0;
  std::uint8_t m_sum = 0;
};

// The library's one image.
CHexFile& GetHexFile();
