/*
 * Answers the boot loader's question at each point where a fault may change what happens, reading
 * the current CBootFaults from the remote state on every call so that a fault changed at run time
 * acts from the next question on. The address faults compare one fault address against a half-open
 * range. The Nth-answer and Nth-read faults compare the fault's N with counters kept in the
 * injector, and Restart sets those counters back to zero.
 */
#include "CBootFaultInjector.h"

#include "COutputQueue.h"

namespace qor::sim {

// A silent boot loader ignores every frame. Otherwise identifyAfterMs holds frames off for a
// while: with started 1000 and identifyAfterMs 500, frames are ignored until TickReached reports
// 1500 as reached.
bool CBootFaultInjector::IgnoresFrame(std::uint32_t now, std::uint32_t started) const {
  const CBootFaults& faults = Faults();
  if (faults.silent) return true;
  return faults.identifyAfterMs != 0 && !TickReached(now, started + faults.identifyAfterMs);
}

std::optional<std::uint32_t> CBootFaultInjector::IllegalAt(std::uint32_t address,
                                                           std::uint64_t length) const {
  const auto& fault = Faults().illegalAddressAt;
  // Subtracting the fault address from `address`, instead of adding `length` to `address`, keeps
  // the test free of 32-bit overflow. With address 0x1000 and length 16, a fault at 0x100F gives
  // 15 and is reported, while one at 0x1010 gives 16 and is not.
  if (fault && *fault >= address && *fault - address < length) return fault;
  return std::nullopt;
}

std::optional<std::uint32_t> CBootFaultInjector::NotBlankAfterClear(std::uint32_t first,
                                                                    std::uint64_t end) const {
  const auto& fault = Faults().notBlankAt;
  if (fault && *fault >= first && *fault < end) return fault;
  return std::nullopt;
}

std::optional<std::uint32_t> CBootFaultInjector::ProgramFailsAt(std::uint32_t address,
                                                                std::size_t size) const {
  const auto& fault = Faults().failProgramAt;
  if (fault && *fault >= address && *fault - address < size) return fault;
  return std::nullopt;
}

std::uint32_t CBootFaultInjector::ChecksumSent(std::uint16_t crc) const {
  // Only bit 0 is flipped, so a CRC of 0x1234 is stated as 0x1235.
  return static_cast<std::uint32_t>(crc ^ (Faults().checksumDiffers ? 1 : 0));
}

bool CBootFaultInjector::FlipRead(std::vector<std::uint8_t>& bytes) {
  // Every call is counted, including empty reads, so an empty Nth read uses up the fault and no
  // bit is flipped. With readFlip 3, the third read flips bit 0 of its middle byte, which is index
  // 2 of five bytes.
  ++m_readCount;
  const std::uint32_t nth = Faults().readFlip;
  if (nth == 0 || m_readCount != nth || bytes.empty()) return false;
  bytes[bytes.size() / 2] ^= 0x01;
  return true;
}

void CBootFaultInjector::CutReadBlock(std::vector<std::uint8_t>& packed) const {
  // The block is halved, so 100 packed bytes go out as 50.
  if (Faults().badReadBlock) packed.resize(packed.size() / 2);
}

CBootFaultInjector::AnswerFate CBootFaultInjector::Answer(std::string& bytes) {
  const CBootFaults& faults = Faults();
  // Silenced answers are not counted. With silentAfter 2, answers 1 and 2 pass this test and every
  // later answer is silenced. The drop and corrupt faults number answers from 1 after the
  // increment.
  if (faults.silentAfter != 0 && m_answerCount >= faults.silentAfter) return AnswerFate::kSilenced;
  ++m_answerCount;
  if (faults.dropAnswer != 0 && m_answerCount == faults.dropAnswer) return AnswerFate::kLost;
  if (faults.corruptAnswer != 0 && m_answerCount == faults.corruptAnswer) {
    bytes.back() = static_cast<char>(bytes.back() ^ 0x01);
  }
  return AnswerFate::kSent;
}

}  // namespace qor::sim
