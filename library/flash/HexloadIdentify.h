// The boot loader's identify reply (reply to command 0), parsed into the
// fields it carries.
//
// Layout (little-endian): u8 boot status, u32 identify word, boot text and
// product id (each a u8 length and that many characters), then the regions
// as u32 values: region 0 start, region 0 length, region 1 start, region 1
// length. A reply may end after any field; what it does not carry is absent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct HexloadIdentifyReply {
  static constexpr int kMaxText = 50;  // longest text the module keeps

  std::optional<std::uint8_t> bootStatus;
  std::optional<int> bootVersion;  // bits 0..9 of the identify word
  // A text of more than kMaxText characters is skipped: present but empty,
  // and the fields behind it are still read. A text whose length byte is
  // missing, or that runs past the reply, is absent, and so is everything
  // behind it.
  std::optional<std::string> bootText;
  std::optional<std::string> productId;
  // Present only when the reply holds the whole value.
  std::optional<std::uint32_t> region0Start;
  std::optional<std::uint32_t> region0Length;
  std::optional<std::uint32_t> region1Start;
  std::optional<std::uint32_t> region1Length;
};

// Parses `length` bytes at `data` (null or length <= 0: nothing present).
// Never reads past the reply.
HexloadIdentifyReply HexloadParseIdentify(const std::uint8_t* data, int length);
