// The simulated remote against anything a host or a profile file may hold:
// the profile reader, the command interpreter fed in arbitrary pieces, and
// the HID bridge's format report.
//
// Input: byte 0 picks the part; for the interpreter the rest are pieces, a
// length byte followed by that many bytes.
#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "simulator/CRemote.h"
#include "simulator/CUsbTransport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("QORCOM_TIME_SCALE", "0.001", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qor::sim;
  if (size < 1) return 0;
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
