#include "base/write_all.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace penrill {
namespace {

// Under a file-size limit the first write stops short at the limit and only
// the next one fails: the loop must go on after the short write and report
// that failure, not the short write's apparent success.
TEST(WriteAll, GoesOnAfterAShortWriteAndReportsTheFailureBehindIt) {
  char path[] = "/tmp/penrill-write-all-XXXXXX";
  int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {1000, 1000};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(255);
    ::_exit(write_all(fd, std::string(4000, 'x')));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  struct stat written;
  ASSERT_EQ(::fstat(fd, &written), 0);
  ::close(fd);
  ::unlink(path);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), EFBIG);
  EXPECT_EQ(written.st_size, 1000);
}

TEST(WriteAll, WritesEverythingOrNamesTheError) {
  char path[] = "/tmp/penrill-write-all-XXXXXX";
  int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  std::string text(300000, 'a');
  text += "end";
  EXPECT_EQ(write_all(fd, text), 0);
  struct stat written;
  ASSERT_EQ(::fstat(fd, &written), 0);
  EXPECT_EQ(written.st_size, static_cast<off_t>(text.size()));
  ::close(fd);
  ::unlink(path);

  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  ::close(fds[0]);
  ::signal(SIGPIPE, SIG_IGN);
  EXPECT_EQ(write_all(fds[1], "text"), EPIPE);
  ::close(fds[1]);
  EXPECT_EQ(write_all(fds[1], "text"), EBADF);
}

}  // namespace
}  // namespace penrill
