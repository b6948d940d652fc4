// The whole run of sudoku-solve: read the puzzle file named by argv[1],
// solve it and write the solution over it.
#pragma once

// Runs the program on its command line and answers its exit status: 0 when
// the solution was written or there is none, 1 when the file could not be
// rewritten, 2 for fewer than 17 givens, 3 when the file could not be read or
// is malformed, 4 when no path was given. Progress goes to std::cout and
// errors to std::cerr, one flushed line each.
int runSudokuSolve(int argc, char** argv);
