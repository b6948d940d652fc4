// Reads a puzzle file into a solver.
//
// The file is taken line by line (lines end with a line feed; the last one
// may lack it). Empty lines and lines starting with '#' are skipped; every
// other line is the next puzzle row, of which the first 9 bytes are the cells:
// '1'..'9' a given, ' ', '.' or '0' an empty cell. Reading stops after the
// ninth row. Memory use stays fixed whatever the length of the lines.
#pragma once

#include "solver/BruteForceSudokuSolver.h"

// Stores every given through solver.setVal and answers true when the file
// could be opened and yielded nine well-formed rows. A row shorter than 9
// bytes stops the reading; a bad byte among a row's first 9 skips the rest of
// that row. Each is reported as one line on standard error. A null path, a
// file that cannot be opened or fewer than nine rows answer false silently.
bool readPuzzleFile(const char* path, BruteForceSudokuSolver& solver);

// The same, reading from the descriptor's current offset to the ninth row;
// the descriptor stays open.
bool readPuzzleFile(int fd, BruteForceSudokuSolver& solver);
