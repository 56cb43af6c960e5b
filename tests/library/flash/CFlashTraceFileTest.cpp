// The trace file and the reporter's two sinks.
#include "library/flash/CFlashTraceFile.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "LinkTestSupport.h"

namespace {

// Each test gets its own fresh folder under /tmp with trace.log inside, and one reporter that the
// CFlashTraceFile objects made in the test attach to.
class TraceFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qortrace-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder = pattern;
    path = folder + "/trace.log";
  }
  void TearDown() override { std::filesystem::remove_all(folder); }
  std::string Contents() const {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }

  std::string folder;
  std::string path;
  CFlashReporter reporter;
};

TEST_F(TraceFileTest, AppendsTheTraceThroughOutAndLeavesWhenDestroyed) {
  // The earlier line must survive, so opening the trace file appends rather than truncates.
  std::ofstream(path, std::ios::binary) << "earlier run\r\n";
  {
    CFlashTraceFile file(reporter, path);
    ASSERT_TRUE(file.IsOpen());
    EXPECT_TRUE(reporter.TraceOn());
    reporter.Trace(" COM Port 1 open\r\n");
    EXPECT_EQ(Contents(), "earlier run\r\n COM Port 1 open\r\n") << "written through at once";
  }
  // Once the file object is gone the reporter's trace is off again, and later traces leave the
  // file unchanged.
  EXPECT_FALSE(reporter.TraceOn());
  reporter.Trace("after");
  EXPECT_EQ(Contents(), "earlier run\r\n COM Port 1 open\r\n");
}

TEST_F(TraceFileTest, NamedByTheEnvironment) {
  setenv(CFlashTraceFile::kVariable, path.c_str(), 1);
  CFlashTraceFile file(reporter);
  // Unsetting right after construction shows that the path is read when the object is built.
  unsetenv(CFlashTraceFile::kVariable);
  ASSERT_TRUE(file.IsOpen());
  reporter.Trace("x");
  EXPECT_EQ(Contents(), "x");
}

TEST_F(TraceFileTest, NoFileMeansNoTrace) {
  // An empty path, a path inside a missing folder and the folder itself each fail to open and
  // leave the trace off.
  for (const std::string& where : {std::string(), folder + "/missing/trace.log", folder}) {
    CFlashTraceFile file(reporter, where);
    EXPECT_FALSE(file.IsOpen()) << where;
    EXPECT_FALSE(reporter.TraceOn()) << where;
  }
  unsetenv(CFlashTraceFile::kVariable);
  CFlashTraceFile unset(reporter);
  EXPECT_FALSE(unset.IsOpen());
}

TEST_F(TraceFileTest, CallersSinkAndTraceFileEachGetTheTrace) {
  TraceRecorder sink;
  reporter.SetSink(&sink);
  {
    CFlashTraceFile file(reporter, path);
    reporter.Trace("both");
    // Without the caller's sink the open file still keeps the trace on, so " file" reaches only
    // the file.
    reporter.SetSink(nullptr);
    EXPECT_TRUE(reporter.TraceOn()) << "the file still wants it";
    reporter.Trace(" file");
  }
  EXPECT_EQ(sink.Text(), "both");
  EXPECT_EQ(Contents(), "both file");
}

}  // namespace
