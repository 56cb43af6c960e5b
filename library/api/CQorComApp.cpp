#include "library/api/CQorComApp.h"

void CQorComApp::SelectCfBase(int deviceType) {
  switch (deviceType) {
    case 0:
    case 1:
    case 2: m_cfBaseAddress.store(0xF00000); break;
    case 3: m_cfBaseAddress.store(0xC00000); break;
    case 4: m_cfBaseAddress.store(0xE00000); break;
    case 5: m_cfBaseAddress.store(0x800000); break;
    case 6:
    case 7: m_cfBaseAddress.store(0x200000); break;
    default: break;
  }
}

CQorComApp& theApp() {
  static CQorComApp app;
  return app;
}
