// What reading a puzzle file must give, worked out the plain way from all of
// its bytes at once, and checks on the grids the solver hands back; shared
// by the fuzz targets.
#pragma once

#include <array>
#include <string>

using Cells = std::array<int, 81>;  // row-major; 0 = empty, 1..9 = digit

struct PlainReading {
  bool accepted = false;  // nine well-formed rows were read
  Cells givens{};         // every digit the reader must have stored
  std::string messages;   // what it must write to standard error
};

// Splits bytes into lines and takes the puzzle rows from them as the reader
// promises: empty and '#' lines skipped, a short row ending the reading, a
// bad byte among a row's first nine ending that row.
PlainReading readPlainly(const std::string& bytes);

// How many cells hold a digit.
int countGivens(const Cells& cells);

// True when some digit repeats in a row, column or box.
bool givensClash(const Cells& cells);

// True when grid is a complete valid Sudoku that keeps every given.
bool completes(const Cells& givens, const Cells& grid);

// Prints what broke and aborts, so that the fuzzer keeps the input.
[[noreturn]] void broken(const char* invariant);

inline void check(bool holds, const char* invariant) {
  if (!holds) broken(invariant);
}
