// The simulated remote as a USB device under a temporary QORCOM_SIM_DIR: a
// device of the remote's own driver with bulk pipes, or a USB HID remote.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "SimUsbPeer.h"
#include "simulator/CRemote.h"
#include "simulator/CUsbTransport.h"

class SimulatedUsbRemote {
 public:
  enum class Kind { kPipe, kHid };

  explicit SimulatedUsbRemote(Kind kind, const qor::sim::CRemoteProfile& profile = {}) : remote(profile) {
    if (kind == Kind::kPipe) {
      transport = std::make_unique<qor::sim::CPipeTransport>(remote, qor::sim::PipeOptions{dir.Path()});
    } else {
      transport = std::make_unique<qor::sim::CHidTransport>(remote, qor::sim::HidOptions{dir.Path()});
    }
    EXPECT_EQ(transport->Start(), "");
  }
  ~SimulatedUsbRemote() { transport->Stop(); }

  void SetBehaviour(void (*change)(qor::sim::CBehaviour&)) {
    qor::sim::CBehaviour behaviour = remote.Behaviour();
    change(behaviour);
    remote.SetBehaviour(behaviour);
  }

  // How often the remote heard `command`.
  int Heard(const std::string& command) const {
    int n = 0;
    for (const auto& c : remote.Commands()) n += c == command;
    return n;
  }

  SimUsbDir dir;
  qor::sim::CRemote remote;
  std::unique_ptr<qor::sim::CUsbTransport> transport;
};
