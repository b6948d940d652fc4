// The whole run of sudoku-solve: read the puzzle file named by argv[1],
// solve it and write the solution over it.
#pragma once

// The exit statuses of sudoku-solve, and of the programs that stand in for
// it (the benchmark's floor).
enum class ExitStatus {
  kSuccess = 0,       // the solution was written, or the puzzle has none
  kWriteFailed = 1,   // the file could not be rewritten; it is unchanged
  kTooFewGivens = 2,  // fewer than 17 givens
  kReadFailed = 3,    // unreadable file or malformed puzzle
  kNoPath = 4,        // no path was given
};

// Runs the program on its command line and answers its exit status.
// Progress goes to standard output and errors to standard error, one line
// each, written at once (see Console.h).
ExitStatus runSudokuSolve(int argc, char** argv);
