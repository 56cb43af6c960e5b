// Fixture: a simulated remote on a pseudo-terminal with a test host on its slave.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "PtyHost.h"
#include "simulator/CPtyTransport.h"
#include "simulator/CRemote.h"

namespace qor::sim::test {

class RemoteOnPty : public ::testing::Test {
 protected:
  void Start(const CRemoteProfile& profile = {}, const PtyOptions& options = {}) {
    remote = std::make_unique<CRemote>(profile);
    pty = std::make_unique<CPtyTransport>(*remote, options);
    ASSERT_EQ(pty->Start(), "");
    host = std::make_unique<PtyHost>(pty->SlavePath());
    ASSERT_TRUE(host->IsOpen()) << pty->SlavePath();
  }

  void TearDown() override {
    host.reset();
    pty.reset();
    remote.reset();
  }

  std::unique_ptr<CRemote> remote;
  std::unique_ptr<CPtyTransport> pty;
  std::unique_ptr<PtyHost> host;
};

}  // namespace qor::sim::test
