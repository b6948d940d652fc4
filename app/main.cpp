// sudoku-solve PUZZLE-FILE: solves the puzzle in the file and writes the
// solution back over it as nine lines of nine digits.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "app/Driver.h"

int main(int argc, char** argv) {
  // Standard streams closed at start are opened on /dev/null, so that the
  // puzzle file can never take their place and receive the messages.
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF)
      ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
  }
  // The messages are only news: a closed pipe on standard output must not
  // end the run, nor a file size limit kill it before it cleans up, nor the
  // notice that someone waits on the file's write lease (it is let go as
  // soon as the solution is written).
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGIO, SIG_IGN);
  return static_cast<int>(runSudokuSolve(argc, argv));
}
