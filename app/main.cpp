// sudoku-solve PUZZLE-FILE: solves the puzzle in the file and writes the
// solution back over it as nine lines of nine digits.
#include <csignal>

#include "app/Driver.h"

int main(int argc, char** argv) {
  // A file size limit then fails the write, which is reported, instead of
  // killing the process with a temporary file left behind.
  std::signal(SIGXFSZ, SIG_IGN);
  return runSudokuSolve(argc, argv);
}
