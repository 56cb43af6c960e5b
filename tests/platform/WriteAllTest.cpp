// WriteAll on pipes: it goes on through short and interrupted writes, and it
// says which errno stopped it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "platform/WriteAll.h"

using qor::platform::WriteAll;

namespace {

struct Pipe {
  Pipe() { EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0); }
  ~Pipe() {
    for (int fd : fds)
      if (fd >= 0) ::close(fd);
  }
  int fds[2] = {-1, -1};
};

std::vector<char> Pattern(std::size_t size) {
  std::vector<char> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  return bytes;
}

std::vector<char> ReadToEnd(int fd) {
  std::vector<char> got;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    got.insert(got.end(), buffer, buffer + n);
  }
  return got;
}

void Nothing(int) {}

}  // namespace

TEST(WriteAll, GoesOnThroughShortAndInterruptedWrites) {
  // A signal without SA_RESTART interrupts the writer while the pipe is full:
  // the write returns short, or with EINTR when it had taken nothing yet.
  struct sigaction quiet {
  }, before{};
  quiet.sa_handler = Nothing;
  ASSERT_EQ(::sigaction(SIGUSR1, &quiet, &before), 0);

  Pipe pipe;
  const std::vector<char> bytes = Pattern(1 << 20);  // many times a pipe's capacity
  std::atomic<bool> done{false};
  int result = -1;
  std::thread writer([&] {
    result = WriteAll(pipe.fds[1], bytes.data(), bytes.size());
    ::close(pipe.fds[1]);
    pipe.fds[1] = -1;
    done = true;
  });
  std::vector<char> got;
  char buffer[1000];
  while (!done) {
    ::pthread_kill(writer.native_handle(), SIGUSR1);
    const ssize_t n = ::read(pipe.fds[0], buffer, sizeof buffer);
    if (n > 0) got.insert(got.end(), buffer, buffer + n);
  }
  writer.join();
  const std::vector<char> rest = ReadToEnd(pipe.fds[0]);
  got.insert(got.end(), rest.begin(), rest.end());
  ::sigaction(SIGUSR1, &before, nullptr);

  EXPECT_EQ(result, 0);
  EXPECT_TRUE(got == bytes) << got.size() << " of " << bytes.size() << " bytes, or out of order";
}

TEST(WriteAll, ReturnsTheErrnoOfTheWriteThatFailedAndKeepsWhatWentBefore) {
  Pipe pipe;
  ASSERT_EQ(::fcntl(pipe.fds[1], F_SETFL, O_NONBLOCK), 0);
  const std::vector<char> bytes = Pattern(1 << 20);
  // Nobody reads: the pipe fills, then a non-blocking write has no room.
  EXPECT_EQ(WriteAll(pipe.fds[1], bytes.data(), bytes.size()), EAGAIN);
  ::close(pipe.fds[1]);
  pipe.fds[1] = -1;
  const std::vector<char> kept = ReadToEnd(pipe.fds[0]);
  ASSERT_GT(kept.size(), 0u);
  ASSERT_LT(kept.size(), bytes.size());
  EXPECT_TRUE(std::equal(kept.begin(), kept.end(), bytes.begin()));

  // The read end takes no writes at all.
  Pipe other;
  EXPECT_EQ(WriteAll(other.fds[0], "x", 1), EBADF);
  // Nothing to write is no write.
  EXPECT_EQ(WriteAll(other.fds[0], "", 0), 0);
}
