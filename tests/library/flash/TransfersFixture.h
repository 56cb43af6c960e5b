// The job procedures without a link: a protocol stand-in that records the
// commands sent, and a test that plays the boot loader by handing up
// acknowledgements and replies.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "library/flash/CHexloadTransfers.h"
#include "library/image/CHexFile.h"

namespace transfers_test {

using Bytes = std::vector<std::uint8_t>;

// Little-endian frame data, built field by field.
class Data {
 public:
  Data& U8(std::uint32_t value) {
    m_bytes.push_back(static_cast<std::uint8_t>(value));
    return *this;
  }
  Data& U16(std::uint32_t value) { return U8(value).U8(value >> 8); }
  Data& U32(std::uint32_t value) { return U16(value).U16(value >> 16); }
  Data& Raw(const Bytes& bytes) {
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    return *this;
  }
  Data& Text(const std::string& text) { return Raw(Bytes(text.begin(), text.end())); }
  operator Bytes() const { return m_bytes; }
  friend bool operator==(const Bytes& bytes, const Data& data) { return bytes == data.m_bytes; }

 private:
  Bytes m_bytes;
};

inline std::uint32_t U32At(const Bytes& bytes, std::size_t at) {
  return bytes.at(at) | (bytes.at(at + 1) << 8) | (bytes.at(at + 2) << 16) |
         (static_cast<std::uint32_t>(bytes.at(at + 3)) << 24);
}

// Transfer parameters of the three target kinds.
inline HexloadTransfer TransferOf(int kind) {
  switch (kind) {
    case HEXLOAD_TARGET_SERIAL:
      return {0, 250, 240, 120, 4096, 0xFFFFFF};
    case HEXLOAD_TARGET_HID:
      return {1, 1028, 1018, 120, 4096, 0xFFFFFF};
    default:
      return {2, 4120, 4000, 4000, 65532, 0x80000};
  }
}

struct Sent {
  int command;
  Bytes data;
  bool operator==(const Sent&) const = default;
};

struct Rearming {
  int command;
  int ticks;
  int usbReadTimeoutMs;
  bool operator==(const Rearming&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Sent& sent) {
  out << "command " << sent.command << " [";
  for (std::uint8_t b : sent.data) out << ' ' << std::hex << int{b} << std::dec;
  return out << " ]";
}

inline std::ostream& operator<<(std::ostream& out, const Rearming& r) {
  return out << "rearm " << r.command << ' ' << r.ticks << ' ' << r.usbReadTimeoutMs;
}

class FakeCommands : public IHexloadCommands {
 public:
  explicit FakeCommands(CHexloadJobs& jobs) : m_jobs(jobs) {}

  void SendCommand(int command, const void* data, int length) override {
    m_jobs.SetBusy(true);
    lastCommand = command;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    sent.push_back({command, length > 0 ? Bytes(bytes, bytes + length) : Bytes()});
  }
  void Rearm(int command, int ticks, int usbReadTimeoutMs) override {
    rearms.push_back({command, ticks, usbReadTimeoutMs});
  }
  int TargetKind() const override { return m_kind; }
  const HexloadTransfer& Transfer() const override { return m_transfer; }

  void SetKind(int kind) {
    m_kind = kind;
    m_transfer = TransferOf(kind);
  }

  std::vector<Sent> sent;
  int lastCommand = -1;  // also after the record was taken
  std::vector<Rearming> rearms;

 private:
  CHexloadJobs& m_jobs;
  int m_kind = HEXLOAD_TARGET_SERIAL;
  HexloadTransfer m_transfer = TransferOf(HEXLOAD_TARGET_SERIAL);
};

class Transfers : public ::testing::Test {
 protected:
  void Target(int kind) { link.SetKind(kind); }

  void AddImage(std::uint32_t address, const Bytes& bytes) {
    image.AddData(address, static_cast<int>(bytes.size()), bytes.data());
  }

  // Queues a job and starts it, as the first tick after the push does.
  void Start(int job) {
    jobs.Push(job);
    transfers.StartNext();
  }

  // What the link thread's tick does beyond the frame protocol's time-outs.
  void Tick() {
    if (!jobs.Busy()) transfers.StartNext();
    if (link.TargetKind() == HEXLOAD_TARGET_SERIAL || link.TargetKind() == HEXLOAD_TARGET_HID) {
      if (jobs.AckWaitTicks() != 0) {
        jobs.SetAckWaitTicks(jobs.AckWaitTicks() - 1);
        if (jobs.AckWaitTicks() == 0) transfers.AckWaitExpired();
      }
    }
    transfers.TickWaits();
  }

  const Sent& Last() const {
    EXPECT_FALSE(link.sent.empty());
    static const Sent none{-1, {}};
    return link.sent.empty() ? none : link.sent.back();
  }
  // The commands sent since the last call.
  std::vector<Sent> Take() {
    std::vector<Sent> sent;
    sent.swap(link.sent);
    return sent;
  }

  // The boot loader's acknowledgement of the last command, and its replies.
  void Ack() { transfers.OnAck(link.lastCommand); }
  void Reply(int command, const Bytes& data = {}) {
    transfers.OnReply(command, data.data(), static_cast<int>(data.size()));
  }

  CFlashReporter reporter;
  CHexloadJobs jobs{reporter};
  CHexloadIdentity identity;
  CHexFile image;
  FakeCommands link{jobs};
  CHexloadTransfers transfers{link, jobs, identity, image};
};

// Bytes that zlib cannot make smaller.
inline Bytes Noise(std::size_t size, std::uint32_t seed = 1) {
  Bytes bytes(size);
  for (auto& b : bytes) {
    seed = seed * 1103515245 + 12345;
    b = static_cast<std::uint8_t>(seed >> 16);
  }
  return bytes;
}

}  // namespace transfers_test
