#include "console/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

namespace nebula {

namespace {

bool IsClosed(int fd) { return fcntl(fd, F_GETFD) == -1 && errno == EBADF; }

// Puts a stand-in on the closed descriptor `fd`, which is the lowest free
// one since the lower ones are open: /dev/null, or where that cannot be
// opened, the read end of a pipe whose write end is closed (it reads as the
// end of the input; a write to it fails).
void FillClosed(int fd) {
  int opened;
  do {
    opened = open("/dev/null", O_RDWR | O_NOCTTY);
  } while (opened < 0 && errno == EINTR);
  if (opened < 0) {
    int ends[2];
    if (pipe(ends) != 0) return;
    close(ends[1]);
    opened = ends[0];
  }
  if (opened != fd) {
    dup2(opened, fd);
    close(opened);
  }
}

}  // namespace

StandardStreams GuardStandardStreams() {
  StandardStreams streams;
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (!IsClosed(fd)) continue;
    if (fd == STDOUT_FILENO) streams.outputClosed = true;
    FillClosed(fd);
  }
  return streams;
}

}  // namespace nebula
