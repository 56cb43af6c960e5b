/*
 * These tests check that CQorComApp picks a CF base address from the device type, keeps its last
 * choice when given an unknown type, and records error codes into the CLastError it was built
 * with.
 */
#include <gtest/gtest.h>

#include <utility>

#include "library/api/CQorComApp.h"

namespace {

TEST(SelectCfBase, FollowsTheDeviceTypeAndIgnoresOthers) {
  CLastError lastError;
  CQorComApp app(lastError);
  EXPECT_EQ(app.CfBaseAddress(), 0xF00000u);
  const std::pair<int, unsigned> table[] = {{3, 0xC00000}, {0, 0xF00000}, {4, 0xE00000}, {5, 0x800000},
                                            {6, 0x200000}, {1, 0xF00000}, {7, 0x200000}, {2, 0xF00000}};
  for (auto [type, base] : table) {
    app.SelectCfBase(type);
    EXPECT_EQ(app.CfBaseAddress(), base) << type;
  }
  // Types 8 and -1 change nothing, so the base stays at type 4's 0xE00000.
  app.SelectCfBase(4);
  app.SelectCfBase(8);
  app.SelectCfBase(-1);
  EXPECT_EQ(app.CfBaseAddress(), 0xE00000u);
}

TEST(CQorComApp, RecordsIntoTheLibrarysLastError) {
  CLastError lastError;
  CQorComApp app(lastError);
  app.SetLastErrorCode(72);
  EXPECT_EQ(lastError.Code(), 72);
  app.SetLastErrorCode(QorError::kNoValidData);
  EXPECT_EQ(app.GetLastErrorCode(), 102);
}

}  // namespace
