// Where the boot loader's faults (CBootFaults, part of the remote's behaviour
// and changeable while it runs) act. The commands and the answering ask here
// at every point a fault may change what happens, so what a sound boot loader
// does stays apart from how this one misbehaves. The faults are read at each
// question; the Nth-answer and Nth-read faults count here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "CBootFaults.h"
#include "CRemoteState.h"

namespace qor::sim {

class CBootFaultInjector {
 public:
  // What becomes of an answer.
  enum class AnswerFate {
    kSent,
    kSilenced,  // the boot loader has gone silent after its Nth answer
    kLost,      // the Nth answer is dropped
  };

  // `state` must outlive the injector.
  explicit CBootFaultInjector(const CRemoteState& state) : m_state(state) {}

  // The Nth-answer and Nth-read faults count from here (a start, the behaviour set anew).
  void Restart() { m_answerCount = m_readCount = 0; }

  // Whether a frame heard at `now` by the boot loader started at `started`
  // goes unanswered.
  bool IgnoresFrame(std::uint32_t now, std::uint32_t started) const;
  // The address in [address, address + length) that is illegal by fault, if any.
  std::optional<std::uint32_t> IllegalAt(std::uint32_t address, std::uint64_t length) const;
  // The byte in [first, end) that is still 0x00 after a clear, if any.
  std::optional<std::uint32_t> NotBlankAfterClear(std::uint32_t first, std::uint64_t end) const;
  // The byte in [address, address + size) whose programming fails, if any.
  std::optional<std::uint32_t> ProgramFailsAt(std::uint32_t address, std::size_t size) const;
  // Whether a compressed block received for programming does not inflate.
  bool InflateFails() const { return Faults().inflateFails; }
  // The checksum `crc` as the checksum reply states it.
  std::uint32_t ChecksumSent(std::uint16_t crc) const;
  // Counts a read the boot loader answers; true when `bytes` had one bit
  // changed for it.
  bool FlipRead(std::vector<std::uint8_t>& bytes);
  // A compressed block for reading as it is sent.
  void CutReadBlock(std::vector<std::uint8_t>& packed) const;
  // Counts the answer `bytes` and decides what becomes of it; a corrupted
  // answer has its last byte changed.
  AnswerFate Answer(std::string& bytes);
  // How late every answer goes out (ms).
  std::uint32_t AnswerDelayMs() const { return Faults().answerDelayMs; }

 private:
  const CBootFaults& Faults() const { return m_state.profile.behaviour.boot; }

  const CRemoteState& m_state;
  std::uint64_t m_answerCount = 0;
  std::uint64_t m_readCount = 0;  // reads answered (plain requests and compressed blocks)
};

}  // namespace qor::sim
