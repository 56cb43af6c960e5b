/*
 * Puts the block map, record reader, writers and checksum cache behind m_lock: each public method
 * holds the lock while it uses m_blocks, and each change invalidates m_checksum first. LoadHex
 * parses into a separate map without the lock and swaps it in; LoadBin adds pieces straight into
 * m_blocks, one lock per read. m_lastError collects Add refusals and load messages.
 */
#include "library/image/CHexFile.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

#include "library/image/HexText.h"

namespace {

constexpr std::uint64_t kAddressSpace = std::uint64_t{1} << 32;
// A refused piece loses only these bytes, not the whole read.
constexpr std::size_t kBinaryPiece = 256;
// LoadBin reads this much at a time and adds it under one taking of the lock.
constexpr std::size_t kBinaryRead = 64 * 1024;

// The loader's sink: the records go into blocks of the load's own.
class BlockMapSink : public CHexRecordReader::ISink {
 public:
  explicit BlockMapSink(CHexBlockMap& blocks) : m_blocks(blocks) {}
  // Hands each parsed record to Add and returns its refusal text to the reader.
  std::string AddData(std::uint32_t address, std::uint32_t size, const std::uint8_t* data) override {
    return m_blocks.Add(address, size, data);
  }

 private:
  CHexBlockMap& m_blocks;
};

}  // namespace

using Lock = std::lock_guard<std::mutex>;

// ---------------------------------------------------------------- changes

void CHexFile::AddData(std::uint32_t address, int size, const std::uint8_t* data) {
  Lock lock(m_lock);
  // Invalidated before the size check, so even a call that adds nothing drops the kept checksum.
  m_checksum.Invalidate();
  if (size <= 0 || data == nullptr) return;
  std::string refused = m_blocks.Add(address, static_cast<std::uint32_t>(size), data);
  // A success leaves the previous error in place.
  if (!refused.empty()) m_lastError = std::move(refused);
}

void CHexFile::Clear() {
  // m_lastError is left as it is, so an earlier error survives Clear.
  CHexBlockMap old;
  Lock lock(m_lock);
  m_checksum.Invalidate();
  // The blocks are freed after the lock is released (old is destroyed last).
  old = std::move(m_blocks);
}

std::string CHexFile::LoadHex(int fd) {
  CHexBlockMap loaded;
  BlockMapSink sink(loaded);
  CHexRecordReader reader;
  std::string result = reader.Read(fd, sink);
  if (!result.empty()) loaded.Clear();  // nothing of a failed file stays

  Lock lock(m_lock);
  m_checksum.Invalidate();
  // The old blocks leave with `loaded` once the lock is released.
  std::swap(m_blocks, loaded);
  m_lastError = reader.Message();
  return result;
}

std::string CHexFile::LoadBin(int fd, std::uint32_t address) {
  std::vector<std::uint8_t> buffer(kBinaryRead);
  // 64-bit so a piece's end can be tested against 2^32 without wrapping.
  std::uint64_t current = address;
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    // Retried after a signal; any other failure ends the load, keeping what earlier reads added.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return kLoadBinReadFailed;
    // End of file is success even when pieces were refused; those show only in the last error.
    if (n == 0) return {};
    Lock lock(m_lock);
    m_checksum.Invalidate();
    // Pieces are cut from each read's bytes, so a short read yields a short final piece.
    for (std::size_t offset = 0; offset < static_cast<std::size_t>(n); offset += kBinaryPiece) {
      const std::size_t piece = std::min(kBinaryPiece, static_cast<std::size_t>(n) - offset);
      // Example: address 0xFFFFFF80 and a 512-byte file: the first piece would end at 0x100000080,
      // so nothing is added and the message says 0 bytes; earlier pieces stay.
      if (current + piece > kAddressSpace) {
        m_lastError = "Data loaded at " + Hex32(address) + " runs past address 0xFFFFFFFF after " +
                      std::to_string(current - address) + " bytes";
        return m_lastError;
      }
      std::string refused = m_blocks.Add(static_cast<std::uint32_t>(current),
                                         static_cast<std::uint32_t>(piece), buffer.data() + offset);
      // An overlapping piece is skipped, but current still advances so later pieces keep their
      // addresses.
      if (!refused.empty()) m_lastError = std::move(refused);
      current += piece;
    }
  }
}

// ---------------------------------------------------------------- reads

std::string CHexFile::SaveHex(int fd, int format) {
  Lock lock(m_lock);
  std::string result;
  if (format == kFormatIntelHex) {
    result = WriteIntelHex(fd, m_blocks);
  } else if (format == kFormatSRecord) {
    result = WriteSRecords(fd, m_blocks);
  }
  // Also cleared for an unknown format, which writes nothing and returns "".
  m_lastError.clear();
  return result;
}

std::string CHexFile::SaveBin(int fd, std::uint32_t first, std::uint32_t last) const {
  Lock lock(m_lock);
  return WriteBinary(fd, m_blocks, first, last);
}

std::uint32_t CHexFile::GetSize() const {
  Lock lock(m_lock);
  return m_blocks.Size();
}

std::uint32_t CHexFile::GetFirstAddress() const {
  Lock lock(m_lock);
  return m_blocks.FirstAddress();
}

std::uint32_t CHexFile::GetLastAddress() const {
  Lock lock(m_lock);
  return m_blocks.LastAddress();
}

std::size_t CHexFile::GetBlockCount() const {
  Lock lock(m_lock);
  return m_blocks.BlockCount();
}

int CHexFile::GetNextData(const std::uint8_t** data, std::uint32_t* address) const {
  Lock lock(m_lock);
  return m_blocks.GetNextData(data, address);
}

std::uint8_t CHexFile::GetByte(std::uint32_t address) const {
  Lock lock(m_lock);
  return m_blocks.GetByte(address);
}

const HexBlock* CHexFile::FindBlock(std::uint32_t address) const {
  Lock lock(m_lock);
  return m_blocks.FindBlock(address);
}

void CHexFile::ReadRange(std::uint8_t* buffer, std::uint32_t address, int length, std::uint8_t fill) const {
  Lock lock(m_lock);
  m_blocks.ReadRange(buffer, address, length, fill);
}

void CHexFile::ForEachBlock(const std::function<void(const HexBlock&)>& visit) const {
  Lock lock(m_lock);
  m_blocks.ForEachBlock(visit);
}

std::uint16_t CHexFile::CrcOfRange(Crc16Variant variant, std::uint16_t crc, std::uint64_t from,
                                   std::uint64_t to) const {
  Lock lock(m_lock);
  return CHexChecksum::OfRange(m_blocks, variant, crc, from, to);
}

std::string CHexFile::GetLastError() const {
  Lock lock(m_lock);
  return m_lastError;
}

// ---------------------------------------------------------------- checksum

std::uint32_t CHexFile::ComputeChecksum(const ChecksumInputs& inputs) {
  Lock lock(m_lock);
  // Always recomputes and replaces the kept value, unlike GetChecksum.
  return m_checksum.Compute(m_blocks, inputs);
}

std::uint32_t CHexFile::GetChecksum(const ChecksumInputs& inputs) {
  Lock lock(m_lock);
  return m_checksum.Get(m_blocks, inputs);
}

bool CHexFile::IsChecksumValid() const {
  Lock lock(m_lock);
  return m_checksum.IsValid();
}

CHexFile& GetHexFile() {
  // Constructed on the first call; C++ makes this initialisation safe when several threads call at
  // once.
  static CHexFile image;
  return image;
}
