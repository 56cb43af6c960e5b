// How fast the flash module programs a remote, on each link, next to the
// bound the link sets: a 1 MiB image programmed into the simulated remote's
// boot loader, with the remote paced at its real line rate (serial 115200
// baud and the HID bridge's 57600 baud at 11 bits a byte, full-speed bulk at
// 19 packets of 64 bytes a millisecond) or unpaced, where the library's own
// cost is what is left. The remote runs in a child process, so that the CPU
// time of each side is measured apart. Also the round trip of the identify
// command that the link sends while idle.
//   build/bench/flash_transfer_bench [--pace] [--kib N] [--link serial|hid|pipe]...
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include <zlib.h>

#include "library/device/DeviceModels.h"
#include "library/flash/CFlasher.h"
#include "library/image/CHexFile.h"
#include "platform/Clock.h"
#include "simulator/CHidTransport.h"
#include "simulator/CPipeTransport.h"
#include "simulator/CPtyTransport.h"

namespace {

using Clock = std::chrono::steady_clock;

enum class Link { kSerial, kHid, kPipe };

// The simulated boot loader's compressed programming block (its default).
constexpr std::size_t kHidBlockSize = 0x8000;

struct LinkFacts {
  const char* name;
  int deviceType;
  int baud;
  int frameMode;
  int dataPerFrame;    // plain programming: data bytes of one frame
  double boundBytesS;  // what the line carries, bytes a second
};

LinkFacts Facts(Link link) {
  switch (link) {
    case Link::kSerial:
      return {"serial 115200", 0, 115200, 0, 240, 115200.0 / 11};
    case Link::kHid:
      return {"USB HID, bridge 57600", 3, 57600, 1, 1018, 57600.0 / 11};
    case Link::kPipe:
      return {"full-speed USB pipes", 6, 115200, 2, 4000, 19.0 * 64 * 1000};
  }
  return {};
}

double CpuSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The remote in a child process; the parent learns where it is and stops it.
class RemoteProcess {
 public:
  RemoteProcess(Link link, bool pace, const std::string& simDir) {
    int where[2];
    int stop[2];
    if (::pipe(where) != 0 || ::pipe(stop) != 0) std::exit(1);
    m_pid = ::fork();
    if (m_pid == 0) {
      ::close(where[0]);
      ::close(stop[1]);
      Serve(link, pace, simDir, where[1], stop[0]);
      ::_exit(0);
    }
    ::close(where[1]);
    ::close(stop[0]);
    m_stop = stop[1];
    char buffer[512] = {};
    const ssize_t n = ::read(where[0], buffer, sizeof buffer - 1);
    ::close(where[0]);
    m_location = n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : "";
  }

  const std::string& Location() const { return m_location; }

  // Stops the remote; the CPU seconds it used.
  double Stop() {
    ::close(m_stop);
    int status = 0;
    rusage usage{};
    ::wait4(m_pid, &status, 0, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  }

 private:
  static void Serve(Link link, bool pace, const std::string& simDir, int where, int stop) {
    qor::sim::CRemoteProfile profile;
    profile.boot.startInBoot = true;
    profile.boot.startupMs = 0;
    profile.boot.timeoutMs = 0;
    profile.boot.deviceType = 6;
    profile.heardRecord = 0;
    qor::sim::CRemote remote(profile);
    std::string location;
    std::unique_ptr<qor::sim::CPtyTransport> pty;
    std::unique_ptr<qor::sim::CUsbTransport> usb;
    if (link == Link::kSerial) {
      pty = std::make_unique<qor::sim::CPtyTransport>(remote, qor::sim::PtyOptions{pace, ""});
      if (!pty->Start().empty()) std::exit(1);
      location = pty->SlavePath();
    } else if (link == Link::kHid) {
      qor::sim::HidOptions options;
      options.simDir = simDir;
      options.pace = pace;
      usb = std::make_unique<qor::sim::CHidTransport>(remote, options);
    } else {
      qor::sim::PipeOptions options;
      options.simDir = simDir;
      options.pace = pace;
      usb = std::make_unique<qor::sim::CPipeTransport>(remote, options);
    }
    if (usb) {
      if (!usb->Start().empty()) std::exit(1);
      location = usb->Location();
    }
    if (::write(where, location.data(), location.size()) < 0) std::exit(1);
    ::close(where);
    char byte = 0;
    while (::read(stop, &byte, 1) > 0) {
    }
    if (pty) pty->Stop();
    if (usb) usb->Stop();
  }

  pid_t m_pid = -1;
  int m_stop = -1;
  std::string m_location;
};

// Times the identify command's round trips from the traffic trace: from a
// frame sent to the last piece of its answer received.
class RoundTrips : public IFlashSink {
 public:
  bool WantsTrace() const override { return true; }
  void Trace(std::string_view text) override {
    const auto now = Clock::now();
    std::lock_guard lock(m_lock);
    if (const auto arrows = text.find(">>>>"); arrows != std::string_view::npos) {
      Finish();
      m_sent = now;
      m_pieceBytes = std::atoi(std::string(text.substr(0, arrows)).c_str());
      m_waiting = true;
    } else if (text.rfind("  <<<< ", 0) == 0 && m_waiting) {
      m_received = now;
      m_pieceBytes += std::atoi(std::string(text.substr(7)).c_str());
      m_answered = true;
    }
  }
  // Mean seconds of a round trip and mean bytes on the line for it.
  std::pair<double, double> Mean() const {
    std::lock_guard lock(m_lock);
    return {m_count ? m_total / m_count : 0, m_count ? static_cast<double>(m_bytes) / m_count : 0};
  }

 private:
  void Finish() {
    if (!m_waiting || !m_answered) return;
    m_total += std::chrono::duration<double>(m_received - m_sent).count();
    m_bytes += m_pieceBytes;
    ++m_count;
    m_waiting = m_answered = false;
  }

  mutable std::mutex m_lock;
  Clock::time_point m_sent{};
  Clock::time_point m_received{};
  int m_pieceBytes = 0;
  bool m_waiting = false;
  bool m_answered = false;
  double m_total = 0;
  long m_bytes = 0;
  int m_count = 0;
};

// Bytes of the compressed stream the HID link sends for `data`: blocks of
// `blockSize` plain bytes, each zlib-compressed with an 8-byte header.
std::size_t CompressedStreamSize(const std::vector<std::uint8_t>& data, std::size_t blockSize) {
  std::size_t total = 0;
  std::vector<Bytef> out(compressBound(blockSize));
  for (std::size_t at = 0; at < data.size(); at += blockSize) {
    uLongf length = out.size();
    const std::size_t n = std::min(blockSize, data.size() - at);
    compress(out.data(), &length, data.data() + at, n);
    total += length + 8;
  }
  return total;
}

std::vector<std::uint8_t> FirmwareLike(std::size_t size) {
  // Code-like: random words with runs of erased and repeated bytes, about as
  // compressible as firmware images are.
  std::mt19937 rng(7);
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size;) {
    const std::size_t run = 16 + rng() % 240;
    const bool filler = rng() % 4 == 0;
    const std::uint8_t value = static_cast<std::uint8_t>(rng());
    for (std::size_t j = 0; j < run && i < size; ++j, ++i) {
      bytes[i] = filler ? value : static_cast<std::uint8_t>(rng() % 64);
    }
  }
  return bytes;
}

void Run(Link link, bool pace, std::size_t size, const std::string& simDir) {
  const LinkFacts facts = Facts(link);
  RemoteProcess remote(link, pace, simDir);
  if (link == Link::kSerial) ::setenv("QORCOM_COM1", remote.Location().c_str(), 1);

  CHexFile image;
  CHexload module(image);
  CFlasher flasher(module);
  RoundTrips trips;
  module.SetSink(&trips);
  if (!flasher.Open(1, facts.baud, DeviceModelFor(facts.deviceType).flashTarget)) {
    std::printf("%s: the boot loader did not answer: %s\n", facts.name, flasher.GetError().c_str());
    remote.Stop();
    return;
  }
  qor::platform::SleepMs(2000);  // identify round trips while idle
  module.SetSink(nullptr);
  const auto [trip, tripBytes] = trips.Mean();

  const std::vector<std::uint8_t> data = FirmwareLike(size);
  const std::uint32_t start = flasher.GetProgramStart();
  flasher.LoadData(data.data(), static_cast<int>(data.size()), start);
  if (!flasher.ClearFileArea()) std::printf("%s: clear failed: %s\n", facts.name, flasher.GetError().c_str());

  const double cpuBefore = CpuSeconds();
  const auto begin = Clock::now();
  const bool programmed = flasher.Program();
  const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
  const double libraryCpu = CpuSeconds() - cpuBefore;
  const bool verified = programmed && flasher.VerifyChecksum();
  flasher.Close();
  const double remoteCpu = remote.Stop();

  // What went over the line for the firmware bytes: frames around the data
  // (plain), or the compressed stream in frames (HID).
  const double scale = qor::platform::TimeScale();
  const double rate = static_cast<double>(size) / seconds * scale;
  std::printf("%-24s %s %7.0f KiB in %7.2f s: %9.0f firmware B/s", facts.name, pace ? "paced  " : "unpaced",
              static_cast<double>(size) / 1024, seconds / scale, rate);
  if (!programmed || !verified) std::printf("  FAILED: %s", flasher.GetError().c_str());
  if (pace) {
    if (link == Link::kHid) {
      const double compressed =
          static_cast<double>(CompressedStreamSize(data, kHidBlockSize)) / seconds * scale;
      std::printf("  %.0f compressed B/s, %5.1f %% of the bridge's bound %.0f B/s", compressed,
                  100 * compressed / facts.boundBytesS, facts.boundBytesS);
    } else {
      const double payload = static_cast<double>(facts.dataPerFrame) /
                             (facts.dataPerFrame + 4 + (facts.frameMode == 0 ? 9 : 11));
      std::printf("  %5.1f %% of the line bound %.0f B/s (payload ceiling %.0f %%)",
                  100 * rate / facts.boundBytesS, facts.boundBytesS, 100 * payload);
    }
  } else {
    std::printf("  CPU: library %.2f s, remote %.2f s", libraryCpu, remoteCpu);
  }
  std::printf("\n");
  if (trip > 0) {
    std::printf("%-24s %s identify round trip %.2f ms for %.0f bytes (line bound %.2f ms)\n", "",
                pace ? "paced  " : "unpaced", 1000 * trip / scale, tripBytes,
                1000 * tripBytes / facts.boundBytesS);
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool pace = false;
  std::size_t size = 1024 * 1024;
  std::vector<Link> links;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--pace") {
      pace = true;
    } else if (arg == "--kib" && i + 1 < argc) {
      size = std::strtoul(argv[++i], nullptr, 10) * 1024;
    } else if (arg == "--link" && i + 1 < argc) {
      const std::string name = argv[++i];
      links.push_back(name == "serial" ? Link::kSerial : name == "hid" ? Link::kHid : Link::kPipe);
    } else {
      std::fprintf(stderr, "usage: %s [--pace] [--kib N] [--link serial|hid|pipe]...\n", argv[0]);
      return 2;
    }
  }
  if (links.empty()) links = {Link::kSerial, Link::kHid, Link::kPipe};
  char pattern[] = "/tmp/qorflashxfer-XXXXXX";
  const std::string dir = ::mkdtemp(pattern);
  ::setenv("QORCOM_SIM_DIR", dir.c_str(), 1);
  for (Link link : links) Run(link, pace, size, dir);
  std::string command = "rm -rf '" + dir + "'";
  return std::system(command.c_str()) == 0 ? 0 : 1;
}
