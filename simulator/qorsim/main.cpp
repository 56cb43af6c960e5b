// qorsim: a simulated touchscreen remote on a pseudo-terminal or as a
// simulated USB device.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "CCommandLine.h"
#include "simulator/CHidTransport.h"
#include "simulator/CPipeTransport.h"
#include "simulator/CPtyTransport.h"
#include "simulator/CRemote.h"

namespace {

// Writes the message to standard error under the program's name and returns the given status, so
// main can return it directly. Status 2 marks a usage error (a bad argument, or no folder for
// --pipe or --hid) and adds the help hint; status 1 is used when a start or the flash file fails.
int Fail(const std::string& message, int status) {
  std::cerr << "qorsim: " << message << "\n";
  if (status == 2) std::cerr << "Try 'qorsim --help' for more information.\n";
  return status;
}

// Saves the flash to the profile's flash_file, if it names one. False when that failed.
bool SaveFlash(const qor::sim::CRemote& remote, bool verbose) {
  // An empty flash_file means there is nothing to save, and that counts as success.
  const std::string path = remote.Profile().boot.flashFile;
  if (path.empty()) return true;
  if (const std::string error = remote.SaveFlash(); !error.empty()) {
    std::cerr << "qorsim: " << error << "\n";
    return false;
  }
  if (verbose) std::cerr << "qorsim: flash saved to " << path << "\n";
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace qor::sim;
  CCommandLine options;
  // argv[0] is skipped because Parse takes only the arguments; any error it reports ends the run
  // with status 2 before anything starts.
  const std::string error = options.Parse(std::vector<std::string>(argv + 1, argv + argc));
  if (!error.empty()) return Fail(error, 2);
  if (options.help) {
    std::cout << CCommandLine::Usage();
    return 0;
  }
  if (options.version) {
    std::cout << "qorsim " << QORSIM_VERSION << "\n";
    return 0;
  }

  // The signals are taken by sigtimedwait below; blocked before any thread
  // starts, so none of them is delivered elsewhere.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  sigaddset(&signals, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // A log reader that goes away must not end the remote.
  ::signal(SIGPIPE, SIG_IGN);

  CRemote remote(options.profile);
  // A flash file the remote could not use ends the run with status 1 before any transport is
  // opened.
  if (const std::string flashError = remote.FlashFileError(); !flashError.empty()) return Fail(flashError, 1);
  if (options.verbose) {
    const auto start = std::chrono::steady_clock::now();
    // Each trace line is stamped with the seconds since tracing began; for example, 1.5 s prints
    // as "[    1.500] " followed by the line.
    remote.SetTrace([start](const std::string& line) {
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      std::fprintf(stderr, "[%9.3f] %s\n", seconds, line.c_str());
    });
  }
  // The report is followed by "\n\r" and handed to the remote to send once the host opens the
  // line.
  if (options.hasStartupReport) remote.InjectOnHostOpen(options.startupReport + "\n\r");

  // The remote on a pseudo-terminal, or as a simulated USB device.
  std::unique_ptr<CPtyTransport> pty;
  std::unique_ptr<CUsbTransport> usb;
  std::string location;
  if (options.device == CCommandLine::Device::kSerial) {
    pty = std::make_unique<CPtyTransport>(remote, CPtyTransport::Options{options.pace, options.linkPath});
    if (const std::string startError = pty->Start(); !startError.empty()) return Fail(startError, 1);
    location = pty->SlavePath();
  } else {
    std::string dir = options.usbDir;
    // Without --usb-dir the folder comes from QORCOM_SIM_DIR, and an empty value counts the same
    // as an unset one.
    if (dir.empty()) {
      const char* env = std::getenv("QORCOM_SIM_DIR");
      if (env == nullptr || *env == '\0') {
        return Fail("--pipe and --hid need a folder: set QORCOM_SIM_DIR or give --usb-dir", 2);
      }
      dir = env;
    }
    if (options.device == CCommandLine::Device::kPipe) {
      usb = std::make_unique<CPipeTransport>(
          remote, CPipeTransport::Options{dir, options.pipeSecondClass, options.pipeName, options.pace});
    } else {
      usb = std::make_unique<CHidTransport>(
          remote, CHidTransport::Options{dir, options.hidVendorId, options.hidProductId, options.hidIndex,
                                         options.pace});
    }
    if (const std::string startError = usb->Start(); !startError.empty()) return Fail(startError, 1);
    location = usb->Location();
  }
  // Only the location goes to standard output, and std::endl flushes it so that a process reading
  // it sees it at once.
  std::cout << location << std::endl;
  if (options.verbose && pty && !options.linkPath.empty()) {
    std::cerr << "qorsim: " << options.linkPath << " -> " << location << "\n";
  }

  int status = 0;
  for (;;) {
    // sigtimedwait returns -1 when this 100 ms tick ends with no signal, so the loop checks for a
    // disconnect about ten times a second.
    const timespec tick{0, 100 * 1000 * 1000};
    const int signal = sigtimedwait(&signals, nullptr, &tick);
    // SIGUSR1 saves the flash and keeps the remote running; a failed save is only reported.
    if (signal == SIGUSR1) {
      SaveFlash(remote, options.verbose);
      continue;
    }
    // Any other of the blocked signals ends the loop, and the status stays 0 unless the final save
    // fails.
    if (signal > 0) {
      if (options.verbose) std::cerr << "qorsim: stopped by signal " << signal << "\n";
      break;
    }
    // Exactly one of pty and usb is set by now, so this picks the one transport in use.
    if (pty ? pty->Disconnected() : usb->Disconnected()) {
      std::cerr << "qorsim: the remote left the line (disconnect_on " << remote.Behaviour().disconnectOn
                << ")\n";
      status = 0;
      break;
    }
  }
  // The transports are stopped before the final save, and a failed save turns the exit status into
  // 1.
  if (pty) pty->Stop();
  if (usb) usb->Stop();
  if (!SaveFlash(remote, options.verbose)) status = 1;
  return status;
}
