// A simulated remote on a real pseudo-terminal, reachable by the library as
// serial port `port` (QORCOM_COM<port> points at the slave).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>

#include "SimulatedRemoteControls.h"
#include "simulator/CPtyTransport.h"

class SimulatedSerialRemote : public SimulatedRemoteControls {
 public:
  explicit SimulatedSerialRemote(const qor::sim::CRemoteProfile& profile = {}, int port = 1)
      : SimulatedRemoteControls(profile), m_port(port), pty(remote) {
    const std::string error = pty.Start();
    EXPECT_EQ(error, "");
    setenv(Variable().c_str(), pty.SlavePath().c_str(), 1);
  }
  ~SimulatedSerialRemote() {
    pty.Stop();
    unsetenv(Variable().c_str());
  }

 private:
  std::string Variable() const { return "QORCOM_COM" + std::to_string(m_port); }
  int m_port;

 public:
  qor::sim::CPtyTransport pty;
};
