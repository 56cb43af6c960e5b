// The common wrapper of a model family's exports: construct the family's
// device object for the call, run one operation through it, destroy it.
#pragma once

#include <cstring>
#include <string>

// Copies a result text into a caller's buffer (the interface carries no size).
inline void CopyToCaller(char* buffer, const std::string& text) {
  if (buffer == nullptr) return;
  std::memcpy(buffer, text.c_str(), text.size() + 1);
}

template <class Device>
void FamilyGetJobName(char* name) {
  Device device;
  CopyToCaller(name, device.GetJobName());
}

template <class Device>
int FamilyGetProgress() {
  Device device;
  return device.GetProgress();
}
