// What an open flash link costs while it idles: the CPU time of the link
// thread (and, on USB HID, of the receive thread under it) over 10 s on each
// link kind, against the goal of less than 2 % of one core. The link runs as
// the flash module runs it with nothing to do: at every tick the protocol
// sends the identify command, and the remote does not answer. The remote's
// side runs in a child process, so that the CPU time measured is the link's.
//   build/bench/flash_link_bench [seconds per link kind, default 10]
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "SimUsbDevice.h"
#include "library/flash/CHexloadLink.h"
#include "platform/UsbIds.h"

namespace {

constexpr double kGoalPercent = 2.0;

// The identify command; its length does not matter for the link's cost.
const std::uint8_t kIdentify[] = {0x68, 0x00, 0x00, 0x68, 0x00, 0x00, 0x00, 0x00, 0x16};

class IdleProtocol : public IHexloadLinkClient {
 public:
  void Attach(IHexloadTransmitter* link) { m_link = link; }
  bool OnByte(std::uint8_t) override { return true; }
  void SetRxChunkLength(int) override {}
  void Tick() override {
    ticks.fetch_add(1);
    for (std::uint8_t b : kIdentify) m_link->PutByte(b);
    m_link->SendBuffer();
  }
  void Cancel() override { cancels.fetch_add(1); }
  std::atomic<int> ticks{0};
  std::atomic<int> cancels{0};

 private:
  IHexloadTransmitter* m_link = nullptr;
};

double CpuSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Runs `serve` in a child process that ends when the parent closes `stop`.
template <class F>
pid_t Child(F&& serve) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    serve();
    ::_exit(0);
  }
  return pid;
}

// Reads and drops everything on `fds` until each has closed; `onPacket` may answer.
template <class F>
void Drain(std::vector<int> fds, F&& onPacket) {
  std::vector<std::uint8_t> buffer(65536);
  while (!fds.empty()) {
    std::vector<pollfd> entries;
    for (int fd : fds) entries.push_back({fd, POLLIN, 0});
    if (::poll(entries.data(), entries.size(), -1) < 0) return;
    for (std::size_t i = entries.size(); i-- > 0;) {
      if (entries[i].revents == 0) continue;
      std::size_t size = 0;
      const auto read = qor::sim::ReadPacket(entries[i].fd, buffer.data(), buffer.size(), &size);
      if (read == qor::sim::PacketRead::kClosed) {
        ::close(entries[i].fd);
        fds.erase(fds.begin() + static_cast<std::ptrdiff_t>(i));
      } else if (read == qor::sim::PacketRead::kPacket && size > 0) {
        onPacket(entries[i].fd, buffer.data(), static_cast<ssize_t>(size));
      }
    }
  }
}

struct Result {
  double percent;
  int ticks;
  int cancels;
};

// Starts the link, lets it idle for `seconds`, stops it.
Result Measure(CHexloadLink& link, IdleProtocol& protocol, int port, int baud, int seconds) {
  if (const char* error = link.StartCom(port, baud)) {
    std::printf("cannot start the link: %s\n", error);
    std::exit(1);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // settled
  const int ticksBefore = protocol.ticks.load();
  const double cpuBefore = CpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const double cpu = CpuSeconds() - cpuBefore;
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const int ticks = protocol.ticks.load() - ticksBefore;
  const int cancels = protocol.cancels.load();
  link.ExitCom();
  return {100.0 * cpu / wall, ticks, cancels};
}

void Print(const char* what, const Result& r, int seconds) {
  std::printf("%-44s %6.2f %% of one core   goal < %.0f %%   %s   (%d ticks in %d s)\n", what, r.percent,
              kGoalPercent, r.percent < kGoalPercent ? "met" : "MISSED", r.ticks, seconds);
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
  char pattern[] = "/tmp/qorflashbench-XXXXXX";
  const std::string dir = ::mkdtemp(pattern);
  ::setenv("QORCOM_SIM_DIR", dir.c_str(), 1);
  std::printf("Idle flash link, %d s on each link kind (the remote never answers)\n\n", seconds);

  CFlashReporter reporter;  // no sink: the trace is off, as it is by default

  // ---- Serial: a pseudo-terminal at 115200 baud, read by the child.
  {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ::grantpt(master);
    ::unlockpt(master);
    ::setenv("QORCOM_COM1", ::ptsname(master), 1);
    const pid_t child = Child([&] {
      char buffer[4096];
      while (::read(master, buffer, sizeof buffer) > 0) {
      }
    });
    IdleProtocol protocol;
    CHexloadLink link(protocol, reporter);
    protocol.Attach(&link);
    link.SetLinkCom();
    Print("serial (COM1, 115200 baud, woken by input or the tick)",
          Measure(link, protocol, 1, 115200, seconds), seconds);
    ::close(master);
    ::kill(child, SIGTERM);
    ::waitpid(child, nullptr, 0);
  }

  // ---- USB HID: the device greets, takes the format, and sends an empty
  // report every second (alive, nothing to say).
  {
    std::filesystem::create_directories(dir + "/hid");
    const int listener = ListenOrExit(dir + "/hid/1209-7a10-0");
    const pid_t child = Child([&] {
      const int fd = qor::sim::AcceptHost(listener, -1, true);
      const std::uint8_t greet = 0x80;
      ::send(fd, &greet, 1, MSG_NOSIGNAL);
      std::thread keepAlive([fd] {
        std::uint8_t report[34] = {0x81};
        while (::send(fd, report, sizeof report, MSG_NOSIGNAL) > 0)
          std::this_thread::sleep_for(std::chrono::seconds(1));
      });
      keepAlive.detach();
      Drain({fd}, [](int peer, const std::uint8_t* packet, ssize_t) {
        if (packet[0] == 0x02) {
          const std::uint8_t ack[2] = {0x82, 0};
          ::send(peer, ack, sizeof ack, MSG_NOSIGNAL);
        }
      });
    });
    IdleProtocol protocol;
    CHexloadLink link(protocol, reporter);
    protocol.Attach(&link);
    link.SetLinkHid();
    const Result r = Measure(link, protocol, 1, 115200, seconds);
    Print("USB HID (read once per tick, up to 300 ms)", r, seconds);
    if (r.cancels > 0) std::printf("  (the device went quiet: %d cancels)\n", r.cancels);
    ::close(listener);
    ::kill(child, SIGTERM);
    ::waitpid(child, nullptr, 0);
  }

  // ---- Full-speed USB: a pipe device of the second class (variant 1).
  {
    const std::string folder = dir + "/" + qor::platform::kPipeClassSecondGuid + "/dev0";
    std::filesystem::create_directories(folder);
    const int listen0 = ListenOrExit(folder + "/0");
    const int listen1 = ListenOrExit(folder + "/1");
    const pid_t child = Child([&] {
      const int read1 = qor::sim::AcceptHost(listen1, -1, true);
      const int write0 = qor::sim::AcceptHost(listen0, -1, true);
      Drain({read1, write0}, [](int, const std::uint8_t*, ssize_t) {});
    });
    IdleProtocol protocol;
    CHexloadLink link(protocol, reporter);
    protocol.Attach(&link);
    link.SetLinkFullUsb(1);
    Print("full-speed USB (one 400 ms read per step)", Measure(link, protocol, 1, 115200, seconds), seconds);
    ::close(listen0);
    ::close(listen1);
    ::kill(child, SIGTERM);
    ::waitpid(child, nullptr, 0);
  }

  // For scale: a bare thread that sleeps 2 ms at a time.
  {
    std::atomic<bool> stop{false};
    std::thread sleeper([&] {
      while (!stop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
    const double cpuBefore = CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const double percent = 100.0 * (CpuSeconds() - cpuBefore) /
                           std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    stop.store(true);
    sleeper.join();
    std::printf("\nfor scale: a bare thread sleeping 2 ms at a time  %6.2f %% of one core\n", percent);
  }
  std::filesystem::remove_all(dir);
  return 0;
}
