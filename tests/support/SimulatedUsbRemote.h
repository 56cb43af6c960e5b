// The simulated remote as a USB device under a temporary QORCOM_SIM_DIR: a
// device of the remote's own driver with bulk pipes, or a USB HID remote.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "SimUsbPeer.h"
#include "SimulatedRemoteControls.h"
#include "simulator/CHidTransport.h"
#include "simulator/CPipeTransport.h"

class SimulatedUsbRemote : public SimulatedRemoteControls {
 public:
  enum class Kind { kPipe, kHid };

  explicit SimulatedUsbRemote(Kind kind, const qor::sim::CRemoteProfile& profile = {})
      : SimulatedRemoteControls(profile) {
    if (kind == Kind::kPipe) {
      transport = std::make_unique<qor::sim::CPipeTransport>(remote, qor::sim::PipeOptions{dir.Path()});
    } else {
      transport = std::make_unique<qor::sim::CHidTransport>(remote, qor::sim::HidOptions{dir.Path()});
    }
    EXPECT_EQ(transport->Start(), "");
  }
  ~SimulatedUsbRemote() { transport->Stop(); }

  SimUsbDir dir;
  std::unique_ptr<qor::sim::CUsbTransport> transport;
};
