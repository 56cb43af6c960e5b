// The device end the benchmarks play on the simulated USB back-end: the
// simulated remote's own (simulator/SimUsbDeviceEnd.h), with a benchmark's
// way of failing.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "simulator/SimUsbDeviceEnd.h"

// The device's listening socket at `path`; the benchmark ends when there is none.
inline int ListenOrExit(const std::string& path) {
  std::string error;
  const int fd = qor::sim::ListenForHosts(path, &error);
  if (fd >= 0) return fd;
  std::fprintf(stderr, "%s\n", error.c_str());
  std::exit(1);
}
