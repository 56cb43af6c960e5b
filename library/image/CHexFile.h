// The memory image: a sparse map from 32-bit addresses to bytes, loaded from
// Intel hex, Motorola S-record and binary files, written back as any of them,
// and checksummed with the library's CRC-16. Its parts each have a file pair
// of their own: the blocks (CHexBlockMap), the record reader
// (CHexRecordReader), the record writer (HexRecordWriter.h) and the checksum
// (CHexChecksum). This class puts them together behind one lock; the library
// holds one image (GetHexFile()).
//
// Threads. The flash link thread reads the image while it programs a target
// and adds to it while it reads one back; the caller's thread loads, saves,
// clears and checksums it between flash jobs. Every operation, reads and
// changes alike, takes the image's lock for as long as it uses the blocks,
// so any operation may be called from any thread and each sees the image as
// one change left it:
// - LoadHex reads the file without the lock into blocks of its own and puts
//   them in place at the end: other threads see the old image until then,
//   and after it the whole new one (an empty one when the load fails).
// - LoadBin adds the file piece by piece, as AddData would: other threads
//   may see a part of it.
//
// Pointers into the image are the one thing the lock cannot cover, since it
// is released when the call returns: GetNextData's *data and FindBlock's
// block stay valid only until the image next changes (the next AddData,
// LoadBin, LoadHex or Clear, from any thread), which may move or free the
// bytes. A thread must not use such a pointer while another thread may
// change the image; ReadRange copies under the lock instead. The library
// relies on its flash job queue for this: one job runs at a time, a
// programming job only reads the image, a read-back job only adds to it,
// and the caller's thread waits for a job to end before it touches the
// image. ForEachBlock holds the lock while `visit` runs: `visit` may read
// the block it is given but must not call the image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "library/image/CHexBlockMap.h"
#include "library/image/CHexChecksum.h"
#include "library/image/CHexRecordReader.h"
#include "library/image/Crc16.h"
#include "library/image/HexRecordWriter.h"

class CHexFile {
 public:
  // Messages of the loader and writers.
  static constexpr const char* kMallocProblem = CHexRecordReader::kMallocProblem;
  static constexpr const char* kUnknownFileType = CHexRecordReader::kUnknownFileType;
  static constexpr const char* kUnexpectedCharacter = CHexRecordReader::kUnexpectedCharacter;
  static constexpr const char* kExpectedHex = CHexRecordReader::kExpectedHex;
  static constexpr const char* kChecksumError = CHexRecordReader::kChecksumError;
  static constexpr const char* kExpectedLineEnd = CHexRecordReader::kExpectedLineEnd;
  static constexpr const char* kMultipleDefinitions = CHexBlockMap::kMultipleDefinitions;
  static constexpr const char* kLoadBinReadFailed = "CHexFile::LoadBin: ReadFile failed";
  static constexpr const char* kSaveBinError = kWriteBinaryError;

  // Text formats of SaveHex.
  static constexpr int kFormatIntelHex = 1;
  static constexpr int kFormatSRecord = 2;

  // The loader's read window: a file of any size is parsed through it.
  static constexpr std::size_t kWindowSize = CHexRecordReader::kWindowSize;

  using ChecksumInputs = CHexChecksum::Inputs;

  CHexFile() = default;
  CHexFile(const CHexFile&) = delete;
  CHexFile& operator=(const CHexFile&) = delete;
  ~CHexFile() = default;

  // Replaces the image by an Intel hex or S-record file read from the file
  // descriptor (from its current position). Returns "" on success, else
  // "Error in line N: message" and leaves the image empty. Either way the
  // last error becomes the load's message ("" for none).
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

  std::uint32_t GetSize() const;
  std::uint32_t GetFirstAddress() const;
  // The address of the last mapped byte, 0 for an empty image.
  std::uint32_t GetLastAddress() const;
  std::size_t GetBlockCount() const;

  // The contiguous bytes available at *address: when *address is unmapped it
  // moves to the start of the next block. Returns the number of bytes from
  // *address to the end of its block (at most INT_MAX), 0 when no block lies
  // at or after *address. *data is valid until the image next changes.
  int GetNextData(const std::uint8_t** data, std::uint32_t* address) const;

  // The byte at `address`, 0xFF where unmapped.
  std::uint8_t GetByte(std::uint32_t address) const;

  // The first block whose last address is at or above `address`, or null.
  // Valid until the image next changes.
  const HexBlock* FindBlock(std::uint32_t address) const;

  // Copies `length` bytes from `address` on into `buffer`, `fill` where
  // unmapped (also beyond address 0xFFFFFFFF). The copy is of one state of
  // the image.
  void ReadRange(std::uint8_t* buffer, std::uint32_t address, int length, std::uint8_t fill) const;

  // Calls `visit` for each block in address order, under the lock.
  void ForEachBlock(const std::function<void(const HexBlock&)>& visit) const;

  // Adds the bytes of the addresses from..to-1 to `crc` in `variant`, 0xFF
  // where unmapped.
  std::uint16_t CrcOfRange(Crc16Variant variant, std::uint16_t crc, std::uint64_t from,
                           std::uint64_t to) const;

  // The image checksum (see CHexChecksum) for `inputs`. GetChecksum keeps
  // the last result until the image changes or other inputs are given.
  std::uint32_t GetChecksum(const ChecksumInputs& inputs);
  std::uint32_t ComputeChecksum(const ChecksumInputs& inputs);
  // True while the kept checksum matches the image (for the inputs it was
  // last computed with).
  bool IsChecksumValid() const;

  // The last error of a load, or the last failure recorded by AddData or
  // LoadBin; empty for none.
  std::string GetLastError() const;

 private:
  // Guards everything below.
  mutable std::mutex m_lock;
  CHexBlockMap m_blocks;
  CHexChecksum m_checksum;
  std::string m_lastError;
};

// The library's one image.
CHexFile& GetHexFile();
