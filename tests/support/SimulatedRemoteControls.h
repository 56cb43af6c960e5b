// What the tests do with a simulated remote whatever carries it: change its
// behaviour, count what it heard.
#pragma once

#include <string>

#include "simulator/CRemote.h"

class SimulatedRemoteControls {
 public:
  explicit SimulatedRemoteControls(const qor::sim::CRemoteProfile& profile) : remote(profile) {}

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

  qor::sim::CRemote remote;
};
