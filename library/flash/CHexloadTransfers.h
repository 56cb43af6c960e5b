// The procedure of every flash job: what the boot loader is sent for each
// job, and what each of its acknowledgements and replies leads to.
//
// The link thread starts jobs (StartNext, at a tick while the busy flag is
// clear), hands up the boot loader's answers (the IHexloadAnswers calls) and
// counts the waits (AckWaitExpired, TickWaits). A job ends with the job
// queue's Done or Abort; its failure is the module's error text. Only the
// job arguments and results (the setters and getters below) are touched by
// the caller's thread, and they are safe to use from it while jobs run.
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

class CHexloadTransfers : public IHexloadAnswers {
 public:
  // The boot loader's command codes.
  enum Command : int {
    kIdentify = 0,
    kClear = 1,
    kProgram = 2,
    kValidate = 3,
    kBlankCheck = 4,  // sent by the boot loader only, while it clears
    kChecksum = 5,
    kRead = 8,
    kProgramParameters = 9,
    kEndOfBlock = 10,
    kReadParameters = 11,
    kReadBlock = 12,
    kFetchBlockPart = 13,
    kClearChunk = 14,
    kFindSegment = 17,
    kFindSegmentAfter = 18,
    kSetSegmentValid = 19,
    kFindSegmentAfterAddress = 20,
    kReboot = 21,
    kNextSector = 22,
  };

  // Compression signatures, compared as numbers (bytes 42 49 4C 5A and
  // 45 4C 52 5F on the wire).
  static constexpr std::uint32_t kSignatureZlib = 0x5A4C4942;  // 'ZLIB'
  static constexpr std::uint32_t kSignatureRle = 0x5F524C45;   // '_RLE'
  static constexpr int kPlainBufferSize = 65520;               // largest block in either direction
  static constexpr int kStreamDataSize = 102380;               // compressed bytes of one block
  static constexpr int kStreamHeaderSize = 8;                  // u32 block address, u32 compressed length
  static constexpr int kCompressedChunk = 1018;                // stream bytes per program frame
  static constexpr int kSegmentIdSize = 7;
  // Ticks the checksum job waits for a block's reply after its
  // acknowledgement (serial and USB HID).
  static constexpr int kAckWaitTicks = 4;
  // From this boot version on a checksum block whose reply is late is asked
  // for again; older boot loaders need the whole checksum started over.
  static constexpr int kChecksumRepeatVersion = 234;
  // Ticks (50 ms each on serial and USB HID) a clear waits for its result
  // after the acknowledgement: 120 s, what the largest area takes and what
  // the full-speed link allows after the clear command.
  static constexpr int kClearReplyWaitTicks = 2400;
  // kClearReplyWaitTicks under the time scale (QORCOM_TIME_SCALE), at least
  // one: like the full-speed link's read time-out, a fixed wait of ours.
  static int ClearReplyWaitTicks();

  // All references must outlive the object. `image` is the memory image
  // programmed from and read into.
  CHexloadTransfers(IHexloadCommands& commands, CHexloadJobs& jobs, CHexloadIdentity& identity,
                    CHexFile& image);
  CHexloadTransfers(const CHexloadTransfers&) = delete;
  CHexloadTransfers& operator=(const CHexloadTransfers&) = delete;

  // Link thread, at a tick while the busy flag is clear: the identify
  // command when no job is queued, else the start of the head job. A job
  // whose previous command was answered without a result is thus sent again.
  void StartNext();

  // Link thread, serial and USB HID: the checksum job's wait after an
  // acknowledgement has run out. Older boot loaders (version below 234) get
  // the whole checksum started over; newer ones the last block request again.
  void AckWaitExpired();

  // Link thread, once per tick: counts down the wait for a clear's result
  // after its acknowledgement (serial and USB HID); when it runs out the job
  // ends with "Communication timed out !". The wait ends with any answer and
  // with the job.
  void TickWaits();

  // IHexloadAnswers (link thread).
  void OnAck(int command) override;
  void OnReply(int command, const std::uint8_t* data, int length) override;
  // Clears the busy flag; the identify command sets boot status 2, any other
  // ends every queued job with "Communication timed out !".
  void OnTimeout(int command) override;

  // Job arguments, stored by the caller before it queues the job, and job
  // results, read after the job ended. Any thread.
  // The identifier of the segment jobs: its first 7 characters (null: "").
  void SetSegmentId(const char* id);
  std::string SegmentId() const;
  // Found address: result of finding a segment, argument of the search after
  // an address.
  void SetFoundAddress(std::uint32_t address) { m_foundAddress.store(address); }
  std::uint32_t FoundAddress() const { return m_foundAddress.load(); }
  std::uint32_t NextAddress() const { return m_nextAddress.load(); }
  void SetSectorQueryAddress(std::uint32_t address) { m_sectorQueryAddress.store(address); }
  std::uint32_t SectorStart() const { return m_sectorStart.load(); }
  // The checksum the target reported at the end of the last checksum job.
  std::uint32_t TargetChecksum() const { return m_targetChecksum.load(); }
  // The range of the next checksum job: length 0 (the default) for the
  // image's range followed by region 1, else exactly {start, length} and no
  // region 1 (the check of a read-back).
  void SetChecksumRange(std::uint32_t start, std::uint32_t length) {
    m_rangeStart.store(start);
    m_rangeLength.store(length);
  }

 private:
  bool IsHid() const;
  bool IsFullSpeed() const;
  bool RunningJobSends(int command) const;
  void Send(int command, const std::vector<std::uint8_t>& data = {});
  void JobDone();
  void JobAbort(const std::string& error);
  bool Short(int command, int length, int needed);
  void SetProgress(std::uint64_t part, std::uint64_t whole);

  void ApplyIdentify(const std::uint8_t* data, int length);

  void StartClear(std::uint64_t start, std::uint64_t total);
  void NextClearChunk();
  void OnClearResult(int command, const std::uint8_t* data, int length);
  void OnBlankCheck(const std::uint8_t* data, int length);

  void StartPlainProgram();
  void NextProgramFrame();
  void StartCompressedProgram();
  void CompressNextBlock();
  void SendNextStreamChunk();
  void OnProgramStatus(const std::uint8_t* data, int length, int command);
  void OnProgramParameters(const std::uint8_t* data, int length);

  void StartChecksum();
  void NextChecksumBlock();
  void SendChecksumRequest();
  void OnChecksumReply(const std::uint8_t* data, int length);

  void StartPlainRead();
  void NextReadRequest();
  void OnReadReply(const std::uint8_t* data, int length);
  void StartCompressedRead();
  void OnReadParameters(const std::uint8_t* data, int length);
  void RequestNextBlock();
  void OnReadBlockRatio(const std::uint8_t* data, int length);
  void RequestBlockPart(int length);
  void OnBlockPart(const std::uint8_t* data, int length);
  void DecodeBlock();

  void SendSegmentCommand(int command);
  void OnSegmentSearch(int command, const std::uint8_t* data, int length);
  void OnSetValidReply(const std::uint8_t* data, int length);
  void OnNextSector(const std::uint8_t* data, int length);

  IHexloadCommands& m_commands;
  CHexloadJobs& m_jobs;
  CHexloadIdentity& m_identity;
  CHexFile& m_image;

  // Job working values (link thread only). Addresses are kept beyond 32
  // bits so that a range reaching the top of the address space ends there.
  std::uint64_t m_address = 0;
  std::uint64_t m_total = 0;
  std::uint64_t m_done = 0;
  std::uint64_t m_remaining = 0;
  HexloadRegion m_readRegion;
  int m_lastReadLength = 0;
  int m_replyWaitTicks = 0;

  // Checksum.
  std::uint64_t m_checksumFirst = 0;
  std::uint64_t m_checksumImageBytes = 0;
  std::uint64_t m_blockSize = 1;
  std::uint64_t m_imageBlocks = 0;
  std::uint64_t m_allBlocks = 0;
  std::uint64_t m_blockIndex = 0;
  std::uint32_t m_requestAddress = 0;
  std::uint32_t m_requestLength = 0;
  bool m_acknowledged = false;

  // Compression: the parameters agreed last (both 0 until then), the block
  // in transfer and its stream (header and compressed bytes).
  std::uint32_t m_parameterSize = 0;
  std::uint32_t m_parameterSignature = 0;
  double m_ratio = 0;
  std::vector<std::uint8_t> m_plain;
  std::vector<std::uint8_t> m_stream;
  std::uint32_t m_compressedLength = 0;
  std::uint32_t m_plainLength = 0;
  std::uint32_t m_streamOffset = 0;
  std::uint32_t m_blockAddress = 0;
  std::uint32_t m_blockLength = 0;  // plain bytes asked for (reading)
  std::uint64_t m_nextBlockAddress = 0;

  // Arguments and results shared with the caller's thread.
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
