/*
 * With no job running, each family's job-name export must overwrite a buffer filled with 'x' with
 * an empty string, and each progress export must return 0.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "qorcom.h"

namespace {

TEST(JobStateExports, NoJobRunningGivesAnEmptyNameAndZero) {
  using NameFn = void (*)(char*);
  using ProgressFn = int (*)();
  const NameFn names[] = {Ostra_GetJobName, Salvi_GetJobName, Vesko_GetJobName, Ostrel_GetJobName};
  const ProgressFn progresses[] = {Ostra_GetProgress, Salvi_GetProgress, Vesko_GetProgress, Ostrel_GetProgress};
  for (NameFn name : names) {
    char buffer[256];
    std::memset(buffer, 'x', sizeof buffer);
    name(buffer);
    EXPECT_STREQ(buffer, "");
  }
  for (ProgressFn progress : progresses) EXPECT_EQ(progress(), 0);
}

}  // namespace
