// The library's USB links side by side with the bare transport under them:
// how fast CUsbPipePort and CHidPort move data over the simulated USB
// back-end compared with plain SOCK_SEQPACKET sends and receives of the same
// packets, and what an open HID link costs while it idles. The figures are
// set against the USB bus itself (full-speed bulk about 1.2 MB/s, high-speed
// bulk about 53 MB/s, a full-speed HID remote 30 KB/s of data with one
// 33-byte report per millisecond): the library is not the bottleneck when it
// runs well above the bus.
//   build/bench/usb_link_bench [MiB]
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "SimUsbDevice.h"
#include "library/link/CHidPort.h"
#include "library/link/CUsbPipePort.h"
#include "platform/UsbIds.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kTransfer = 4096;
constexpr std::size_t kReport = 33;
constexpr std::size_t kReportData = 30;

int Connect(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    std::perror(path.c_str());
    std::exit(1);
  }
  return fd;
}

// Receives packets until `bytes` of payload (after `skip` bytes of each packet) came.
void Drain(int fd, std::size_t bytes, std::size_t skip, bool hidReports) {
  std::vector<std::uint8_t> buffer(65536);
  std::size_t total = 0;
  while (total < bytes) {
    const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
    if (n <= 0) return;
    if (hidReports) {
      if (buffer[0] == 0x02) {  // a feature report: acknowledged
        const std::uint8_t ack[2] = {0x82, 0};
        ::send(fd, ack, sizeof ack, MSG_NOSIGNAL);
      } else if (buffer[0] == 0x01 && n >= 4) {
        total += buffer[3];
      }
    } else {
      total += static_cast<std::size_t>(n) - skip;
    }
  }
}

struct Row {
  const char* what;
  double seconds;
  std::size_t bytes;
};

void Print(const Row& library, const Row& bare, double bus) {
  const double libraryRate = library.bytes / library.seconds / 1e6;
  const double bareRate = bare.bytes / bare.seconds / 1e6;
  std::printf("%-34s %10.1f MB/s   bare transport %10.1f MB/s   (%3.0f %%)   %7.0f x the USB bus\n",
              library.what, libraryRate, bareRate, 100.0 * libraryRate / bareRate, libraryRate / bus);
}

double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// CPU time of this process (all its threads), to the nanosecond.
double CpuSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
  const std::size_t pipeBytes = mib << 20;
  const std::size_t hidBytes = pipeBytes / 16;

  char pattern[] = "/tmp/qorbench-XXXXXX";
  const std::string dir = ::mkdtemp(pattern);
  ::setenv("QORCOM_SIM_DIR", dir.c_str(), 1);
  const std::string pipeFolder = dir + "/" + qor::platform::kPipeClassFirstGuid + "/dev0";
  std::filesystem::create_directories(pipeFolder);
  std::filesystem::create_directories(dir + "/hid");
  const int listen0 = ListenOrExit(pipeFolder + "/0");
  const int listen1 = ListenOrExit(pipeFolder + "/1");
  const std::vector<std::uint8_t> data(1 << 16, 0x5A);

  std::printf("USB links over the simulated back-end, %zu MiB through each pipe, %zu MiB through HID\n\n",
              mib, mib / 16);

  // Each figure is the best of three rounds.
  const auto best = [](const std::function<double()>& run) {
    double seconds = run();
    for (int round = 1; round < 3; ++round) seconds = std::min(seconds, run());
    return seconds;
  };
  const auto openPipes = [&](CUsbPipePort& port, int& device0, int& device1) {
    if (!port.Open(1, 1000, 0)) {
      std::puts("cannot open the pipes");
      std::exit(1);
    }
    device1 = qor::sim::AcceptHost(listen1, -1, true);
    device0 = qor::sim::AcceptHost(listen0, -1, true);
  };

  // ---- pipe "0": the library writes, the device drains.
  const double pipeWrite = best([&] {
    CUsbPipePort port(2);
    int device0 = -1, device1 = -1;
    openPipes(port, device0, device1);
    std::thread drain([&] { Drain(device0, pipeBytes, 0, false); });
    const auto start = Clock::now();
    for (std::size_t sent = 0; sent < pipeBytes; sent += data.size())
      port.Write(data.data(), int(data.size()), nullptr);
    drain.join();
    const double seconds = Seconds(start);
    port.Close();
    ::close(device0);
    ::close(device1);
    return seconds;
  });
  const double pipeWriteBare = best([&] {
    const int host = Connect(pipeFolder + "/0");
    const int device = qor::sim::AcceptHost(listen0, -1, true);
    std::thread drain([&] { Drain(device, pipeBytes, 0, false); });
    const auto start = Clock::now();
    for (std::size_t sent = 0; sent < pipeBytes; sent += kTransfer)
      ::send(host, data.data(), kTransfer, MSG_NOSIGNAL);
    drain.join();
    const double seconds = Seconds(start);
    ::close(host);
    ::close(device);
    return seconds;
  });
  Print({"pipe write (CUsbPipePort::Write)", pipeWrite, pipeBytes}, {"", pipeWriteBare, pipeBytes}, 53.0);

  // ---- pipe "1": the device sends transfers as fast as it can, the library reads.
  std::vector<std::uint8_t> buffer(kTransfer);
  const double pipeRead = best([&] {
    CUsbPipePort port(2);
    int device0 = -1, device1 = -1;
    openPipes(port, device0, device1);
    std::thread source([&] {
      for (std::size_t sent = 0; sent < pipeBytes; sent += kTransfer)
        ::send(device1, data.data(), kTransfer, MSG_NOSIGNAL);
    });
    std::size_t total = 0;
    const auto start = Clock::now();
    while (total < pipeBytes) {
      int got = 0;
      if (!port.Read(buffer.data(), int(buffer.size()), &got) && got == 0) break;
      total += static_cast<std::size_t>(got);
    }
    const double seconds = Seconds(start);
    source.join();
    port.Close();
    ::close(device0);
    ::close(device1);
    return total == pipeBytes ? seconds : 1e9;
  });
  const double pipeReadBare = best([&] {
    const int host = Connect(pipeFolder + "/1");
    const int device = qor::sim::AcceptHost(listen1, -1, true);
    std::thread source([&] {
      for (std::size_t sent = 0; sent < pipeBytes; sent += kTransfer)
        ::send(device, data.data(), kTransfer, MSG_NOSIGNAL);
    });
    std::size_t total = 0;
    const auto start = Clock::now();
    while (total < pipeBytes) {
      const ssize_t n = ::recv(host, buffer.data(), buffer.size(), 0);
      if (n <= 0) break;
      total += static_cast<std::size_t>(n);
    }
    const double seconds = Seconds(start);
    source.join();
    ::close(host);
    ::close(device);
    return seconds;
  });
  Print({"pipe read (CUsbPipePort::Read)", pipeRead, pipeBytes}, {"", pipeReadBare, pipeBytes}, 53.0);
  ::close(listen0);
  ::close(listen1);

  // ---- HID: the device greets the library's open and acknowledges its format report.
  const std::string hidPath = dir + "/hid/1209-7a10-0";
  const int hidListen = ListenOrExit(hidPath);
  const auto acceptHid = [&] {
    const int fd = qor::sim::AcceptHost(hidListen, -1, true);
    const std::uint8_t greet = 0x80;
    ::send(fd, &greet, 1, MSG_NOSIGNAL);
    std::uint8_t format[64];
    if (::recv(fd, format, sizeof format, 0) > 0 && format[0] == 0x02) {
      const std::uint8_t ack[2] = {0x82, 0};
      ::send(fd, ack, sizeof ack, MSG_NOSIGNAL);
    }
    return fd;
  };
  const auto openHid = [&](CHidPort& port) {
    int device = -1;
    std::thread greeter([&] { device = acceptHid(); });
    const bool opened = port.Open(1, 1000, 19200);
    greeter.join();
    if (!opened) {
      std::puts("cannot open the HID device");
      std::exit(1);
    }
    return device;
  };

  double idleShare = 0;
  const double hidWrite = best([&] {
    CHidPort port;
    const int device = openHid(port);
    std::thread drain([&] { Drain(device, hidBytes, 0, true); });
    const auto start = Clock::now();
    for (std::size_t sent = 0; sent < hidBytes; sent += data.size())
      port.Write(data.data(), int(data.size()), nullptr);
    drain.join();
    const double seconds = Seconds(start);
    if (idleShare == 0) {
      // Idle: the receive thread waits for input reports that do not come.
      const double cpuBefore = CpuSeconds();
      const auto idleStart = Clock::now();
      std::this_thread::sleep_for(std::chrono::seconds(3));
      idleShare = (CpuSeconds() - cpuBefore) / Seconds(idleStart);
    }
    port.Close();
    ::close(device);
    return seconds;
  });
  const double hidWriteBare = best([&] {
    const int host = Connect(hidPath);
    const int device = qor::sim::AcceptHost(hidListen, -1, true);
    std::thread drain([&] { Drain(device, hidBytes, 0, true); });
    std::uint8_t packet[1 + kReport] = {0x01, 0, 0, kReportData};
    const auto start = Clock::now();
    for (std::size_t sent = 0; sent < hidBytes; sent += kReportData)
      ::send(host, packet, sizeof packet, MSG_NOSIGNAL);
    drain.join();
    const double seconds = Seconds(start);
    ::close(host);
    ::close(device);
    return seconds;
  });
  Print({"HID write (CHidPort::Write)", hidWrite, hidBytes}, {"", hidWriteBare, hidBytes}, 0.03);
  {
    // For scale: a bare thread that only waits in poll() in the same 50 ms slices.
    int pair[2];
    ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair);
    std::atomic<bool> stop{false};
    std::thread waiter([&] {
      while (!stop.load()) {
        pollfd entry{pair[0], POLLIN, 0};
        ::poll(&entry, 1, 50);
      }
    });
    const double cpuBefore = CpuSeconds();
    const auto idleStart = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const double bareShare = (CpuSeconds() - cpuBefore) / Seconds(idleStart);
    stop.store(true);
    waiter.join();
    ::close(pair[0]);
    ::close(pair[1]);
    std::printf("%-34s %10.2f %% of one core   a bare 50 ms poll loop %.2f %%\n", "open HID link, idle (3 s)",
                100.0 * idleShare, 100.0 * bareShare);
  }

  // HID input has no flow control: the bus delivers one report per
  // millisecond and the ring holds 4095 bytes, so what counts is whether the
  // library takes every byte at the bus rate and beyond, and at what cost.
  for (const int reportsPerMs : {1, 10}) {
    CHidPort port;
    const int device = openHid(port);
    constexpr int kMilliseconds = 2000;
    const std::size_t sent = std::size_t(kMilliseconds) * reportsPerMs * kReportData;
    // The device runs in a child process, so that the CPU share below is the library's alone.
    const double cpuBefore = CpuSeconds();
    const auto start = Clock::now();
    const pid_t source = ::fork();
    if (source == 0) {
      std::uint8_t packet[1 + kReport] = {0x81, 0, 0, kReportData};
      timespec next{};
      ::clock_gettime(CLOCK_MONOTONIC, &next);
      for (int ms = 0; ms < kMilliseconds; ++ms) {
        for (int i = 0; i < reportsPerMs; ++i) ::send(device, packet, sizeof packet, MSG_NOSIGNAL);
        next.tv_nsec += 1000000;
        if (next.tv_nsec >= 1000000000) {
          next.tv_nsec -= 1000000000;
          ++next.tv_sec;
        }
        ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
      }
      ::_exit(0);
    }
    buffer.resize(4096);
    std::size_t total = 0;
    while (total < sent) {
      int got = 0;
      port.Read(buffer.data(), int(buffer.size()), &got);
      if (got == 0) break;
      total += static_cast<std::size_t>(got);
    }
    const double seconds = Seconds(start);
    const double cpuShare = (CpuSeconds() - cpuBefore) / seconds;
    ::waitpid(source, nullptr, 0);
    port.Close();
    ::close(device);
    std::printf("HID read at %2dx the bus (%3d KB/s)     %zu of %zu bytes arrived, %.2f %% of one core\n",
                reportsPerMs, reportsPerMs * 30, total, sent, 100.0 * cpuShare);
  }
  ::close(hidListen);
  std::filesystem::remove_all(dir);
  return 0;
}
