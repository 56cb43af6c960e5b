#include "library/api/CQorComApp.h"

std::atomic<int> g_pirelSubtype{3};

void CQorComApp::SelectCfBase(int deviceType) {
  switch (deviceType) {
    case 0:
    case 1:
    case 2: m_values.SetCfBaseAddress(0xF00000); break;
    case 3: m_values.SetCfBaseAddress(0xC00000); break;
    case 4: m_values.SetCfBaseAddress(0xE00000); break;
    case 5: m_values.SetCfBaseAddress(0x800000); break;
    case 6:
    case 7: m_values.SetCfBaseAddress(0x200000); break;
    default: break;
  }
}

CQorComApp& theApp() {
  static CQorComApp app;
  return app;
}
