// The simulated remote against anything a host or a profile file may hold:
// the profile reader, the command interpreter fed in arbitrary pieces, the
// HID bridge's format report, and the boot loader fed arbitrary frames.
//
// Input: byte 0 picks the part: 0xF0 and up the boot loader (in frame mode
// byte 0 & 3, 3 meaning 2), else byte 0 % 3; for the interpreter and the boot
// loader the rest are pieces, a length byte followed by that many bytes.
#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "simulator/CHidTransport.h"
#include "simulator/CRemote.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("QORCOM_TIME_SCALE", "0.001", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qor::sim;
  if (size < 1) return 0;
  if (data[0] >= 0xF0) {
    CRemoteProfile profile;
    profile.boot.startInBoot = true;
    profile.boot.clearMsPerSector = 0;
    profile.flashSize = 0x40000;  // small, so that whole-flash work stays quick
    CRemote remote(profile);
    const int mode = std::min(data[0] & 3, 2);
    remote.SetLink(mode == 0 ? RemoteLink::kSerial : mode == 1 ? RemoteLink::kHid : RemoteLink::kPipe);
    const CLineSettings uart = remote.UartSettings();
    remote.HostOpened(uart);
    std::size_t pos = 1;
    while (pos < size) {
      const std::size_t header = data[pos++];
      const std::size_t n = std::min(header, size - pos);
      remote.Receive(data + pos, n, remote.UartSettings());
      pos += n;
      remote.Poll(remote.UartSettings());
    }
    remote.BootFrames();
    return 0;
  }
  const std::uint8_t part = data[0] % 3;
  ++data;
  --size;
  if (part == 0) {
    CRemoteProfile profile;
    profile.LoadText(std::string(reinterpret_cast<const char*>(data), size), "fuzz");
    CRemote remote(profile);  // whatever was accepted must make a working remote
    remote.HostOpened(remote.UartSettings());
    const std::uint8_t command[] = "GCFI\r\nGPID\r\nGBLV\r\nLEAR A\r\n";
    remote.Receive(command, sizeof command - 1, remote.UartSettings());
    remote.Poll(remote.UartSettings());
  } else if (part == 1) {
    CRemote remote;
    const CLineSettings uart = remote.UartSettings();
    remote.HostOpened(uart);
    std::size_t pos = 0;
    while (pos < size) {
      const std::size_t header = data[pos++];
      const std::size_t n = std::min(header, size - pos);
      remote.Receive(data + pos, n, uart);
      pos += n;
      remote.Poll(uart);
    }
    remote.Commands();
    remote.IrCodes();
  } else {
    CLineSettings settings;
    if (CHidTransport::DecodeFormatReport(data, size, &settings)) settings.ToString();
  }
  return 0;
}
