// A device object of model `Model` whose link plays an ExchangeScript in
// place of the link the model would open. Its fixed pauses take no real
// time: each one moves the script's clock on and is recorded in `pauses`.
//
//   ExchangeScript script;
//   script.Expect("GPID\r\n").Give("PID: X\n\r");
//   ScriptedDevice<COstraDevice> device(script);
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "ScriptedPort.h"

template <class Model>
class ScriptedDevice : public Model {
 public:
  template <class... ModelArgs>
  explicit ScriptedDevice(ExchangeScript& script, ScriptedPort::Reads reads = ScriptedPort::Reads::kWhole,
                          ModelArgs&&... args)
      : Model(std::forward<ModelArgs>(args)...), m_script(script) {
    this->m_port = std::make_unique<ScriptedPort>(script, reads);
  }

  ScriptedPort& Link() { return static_cast<ScriptedPort&>(*this->m_port); }

  std::vector<std::uint32_t> pauses;

 protected:
  void Pause(std::uint32_t ms) override {
    pauses.push_back(ms);
    m_script.Advance(ms);
  }

 private:
  ExchangeScript& m_script;
};
