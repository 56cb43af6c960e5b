/*
 * Picks the configuration base address from the device model table and holds the application
 * instance.
 */
#include "library/api/CQorComApp.h"

#include "library/device/DeviceModels.h"

void CQorComApp::SelectCfBase(int deviceType) {
  if (const DeviceModel* model = FindDeviceModel(deviceType)) m_cfBaseAddress.store(model->cfBase);
}

CQorComApp& theApp() {
  static CQorComApp app;
  return app;
}
