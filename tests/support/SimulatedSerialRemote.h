// A simulated remote on a real pseudo-terminal, reachable by the library as
// serial port `port` (QORCOM_COM<port> points at the slave).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>

#include "simulator/CPtyTransport.h"
#include "simulator/CRemote.h"

class SimulatedSerialRemote {
 public:
  explicit SimulatedSerialRemote(const qor::sim::CRemoteProfile& profile = {}, int port = 1)
      : m_port(port), remote(profile), pty(remote) {
    const std::string error = pty.Start();
    EXPECT_EQ(error, "");
    setenv(Variable().c_str(), pty.SlavePath().c_str(), 1);
  }
  ~SimulatedSerialRemote() {
    pty.Stop();
    unsetenv(Variable().c_str());
  }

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

 private:
  std::string Variable() const { return "QORCOM_COM" + std::to_string(m_port); }
  int m_port;

 public:
  qor::sim::CRemote remote;
  qor::sim::CPtyTransport pty;
};
