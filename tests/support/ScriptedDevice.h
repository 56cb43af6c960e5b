// A device object of model `Model` whose link plays an ExchangeScript in
// place of the link the model would open.
//
//   ExchangeScript script;
//   script.Expect("GPID\r\n").Give("PID: X\n\r");
//   ScriptedDevice<COstraDevice> device(script);
#pragma once

#include <memory>
#include <utility>

#include "ScriptedPort.h"

template <class Model>
class ScriptedDevice : public Model {
 public:
  template <class... ModelArgs>
  explicit ScriptedDevice(ExchangeScript& script, ScriptedPort::Reads reads = ScriptedPort::Reads::kWhole,
                          ModelArgs&&... args)
      : Model(std::forward<ModelArgs>(args)...) {
    this->m_port = std::make_unique<ScriptedPort>(script, reads);
  }

  ScriptedPort& Link() { return static_cast<ScriptedPort&>(*this->m_port); }
};
