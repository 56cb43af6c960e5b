// What the job procedures share: the protocol they send through, the job
// queue, the identity and the image they work on, the working values of the
// running job, and the arguments and results exchanged with the caller. Each
// job's procedure lives in a file of its own (Hexload*Job*.h) and works on
// this object; CHexloadTransfers hands it every answer through the job
// table (HexloadJobTable.h).
//
// The working values are one set for every job, as each job starts by
// setting those it uses; the compression parameters agreed last carry over
// from one compressed job to the next.
//
// Threads. The link thread runs the procedures and alone touches the working
// values. The caller's thread touches only the arguments and results (the
// setters and getters under "Arguments and results"), which are safe to use
// from it while jobs run.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "library/flash/CHexloadIdentity.h"
#include "library/flash/CHexloadJobs.h"
#include "library/flash/IHexloadProtocol.h"

class CHexFile;

class CHexloadJobContext {
 public:
  // Compression signatures, compared as numbers (bytes 42 49 4C 5A and
  // 45 4C 52 5F on the wire).
  static constexpr std::uint32_t kSignatureZlib = 0x5A4C4942;  // 'ZLIB'
  static constexpr std::uint32_t kSignatureRle = 0x5F524C45;   // '_RLE'
  static constexpr int kPlainBufferSize = 65520;               // largest block in either direction
  static constexpr int kStreamDataSize = 102380;               // compressed bytes of one block
  static constexpr int kStreamHeaderSize = 8;                  // u32 block address, u32 compressed length
  static constexpr int kSegmentIdSize = 7;
  static constexpr std::uint64_t kAddressSpace = std::uint64_t{1} << 32;
  static constexpr const char* kTimedOut = "Communication timed out !";

  // All references must outlive the object. `image` is the memory image
  // programmed from and read into.
  CHexloadJobContext(IHexloadCommands& commands, CHexloadJobs& queue, CHexloadIdentity& identity,
                     CHexFile& image);
  CHexloadJobContext(const CHexloadJobContext&) = delete;
  CHexloadJobContext& operator=(const CHexloadJobContext&) = delete;

  IHexloadCommands& commands;
  CHexloadJobs& queue;
  CHexloadIdentity& identity;
  CHexFile& image;

  // ---- Helpers of the procedures (link thread).
  bool IsHid() const;
  bool IsFullSpeed() const;
  void Send(int command, const std::vector<std::uint8_t>& data = {});
  // The running job ends as done, or every queued job ends with `error` as
  // the module's error text; either ends a clear's wait for its result.
  void Done();
  void Abort(const std::string& error);
  // True, and the job ended, when a reply to `command` of `length` bytes
  // lacks the `needed` bytes its action reads.
  bool Short(int command, int length, int needed);
  // Progress as part * 100 / whole, truncated; 0 for nothing to do.
  void SetProgress(std::uint64_t part, std::uint64_t whole);

  static std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
  static std::uint32_t U32At(const std::uint8_t* data);
  static std::uint16_t U16At(const std::uint8_t* data);
  static void PutU32(std::uint8_t* to, std::uint32_t value);
  // A signature as the boot loader sent it: its four bytes in wire order, up
  // to the first zero byte.
  static std::string SignatureText(const std::uint8_t* bytes);

  // Request data of a command, little-endian.
  class Request {
   public:
    Request& U32(std::uint64_t value) {
      for (int i = 0; i < 4; ++i) m_bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
      return *this;
    }
    Request& U16(std::uint32_t value) {
      m_bytes.push_back(static_cast<std::uint8_t>(value));
      m_bytes.push_back(static_cast<std::uint8_t>(value >> 8));
      return *this;
    }
    Request& Bytes(const std::uint8_t* data, std::size_t length) {
      m_bytes.insert(m_bytes.end(), data, data + length);
      return *this;
    }
    const std::vector<std::uint8_t>& Data() const { return m_bytes; }

   private:
    std::vector<std::uint8_t> m_bytes;
  };

  // ---- Working values (link thread only). Addresses are kept beyond 32
  // bits so that a range reaching the top of the address space ends there.
  std::uint64_t address = 0;
  std::uint64_t total = 0;
  std::uint64_t done = 0;
  std::uint64_t remaining = 0;
  HexloadRegion readRegion;
  int lastReadLength = 0;
  // Serial and USB HID: ticks a clear still waits for its result (0: no
  // wait). Counted down by CHexloadTransfers::TickWaits.
  int replyWaitTicks = 0;

  struct Checksum {
    std::uint64_t first = 0;
    std::uint64_t imageBytes = 0;
    std::uint64_t blockSize = 1;
    std::uint64_t imageBlocks = 0;
    std::uint64_t allBlocks = 0;
    std::uint64_t blockIndex = 0;
    std::uint32_t requestAddress = 0;
    std::uint32_t requestLength = 0;
    bool acknowledged = false;
  };
  Checksum checksum;

  // The parameters agreed last (both 0 until then), the block in transfer
  // and its stream (header and compressed bytes).
  struct Compression {
    std::uint32_t parameterSize = 0;
    std::uint32_t parameterSignature = 0;
    double ratio = 0;
    std::vector<std::uint8_t> plain;
    std::vector<std::uint8_t> stream;
    std::uint32_t compressedLength = 0;
    std::uint32_t plainLength = 0;
    std::uint32_t streamOffset = 0;
    std::uint32_t blockAddress = 0;
    std::uint32_t blockLength = 0;  // plain bytes asked for (reading)
    std::uint64_t nextBlockAddress = 0;
  };
  Compression compression;

  // ---- Arguments and results: stored by the caller before it queues the
  // job, read after the job ended. Any thread.
  // The identifier of the segment jobs: its first 7 characters (null: "").
  void SetSegmentId(const char* id);
  std::string SegmentId() const;
  // Found address: result of finding a segment, argument of the search after
  // an address.
  void SetFoundAddress(std::uint32_t value) { m_foundAddress.store(value); }
  std::uint32_t FoundAddress() const { return m_foundAddress.load(); }
  void SetNextAddress(std::uint32_t value) { m_nextAddress.store(value); }
  std::uint32_t NextAddress() const { return m_nextAddress.load(); }
  void SetSectorQueryAddress(std::uint32_t value) { m_sectorQueryAddress.store(value); }
  std::uint32_t SectorQueryAddress() const { return m_sectorQueryAddress.load(); }
  void SetSectorStart(std::uint32_t value) { m_sectorStart.store(value); }
  std::uint32_t SectorStart() const { return m_sectorStart.load(); }
  // The checksum the target reported at the end of the last checksum job.
  void SetTargetChecksum(std::uint32_t value) { m_targetChecksum.store(value); }
  std::uint32_t TargetChecksum() const { return m_targetChecksum.load(); }
  // The range of the next checksum job: length 0 (the default) for the
  // image's range followed by region 1, else exactly {start, length} and no
  // region 1 (the check of a read-back).
  void SetChecksumRange(std::uint32_t start, std::uint32_t length) {
    m_rangeStart.store(start);
    m_rangeLength.store(length);
  }
  std::uint32_t ChecksumRangeStart() const { return m_rangeStart.load(); }
  std::uint32_t ChecksumRangeLength() const { return m_rangeLength.load(); }

 private:
  mutable std::mutex m_idLock;
  std::string m_segmentId;
  std::atomic<std::uint32_t> m_foundAddress{0};
  std::atomic<std::uint32_t> m_nextAddress{0};
  std::atomic<std::uint32_t> m_sectorQueryAddress{0};
  std::atomic<std::uint32_t> m_sectorStart{0};
  std::atomic<std::uint32_t> m_targetChecksum{0};
  std::atomic<std::uint32_t> m_rangeStart{0};
  std::atomic<std::uint32_t> m_rangeLength{0};
};
