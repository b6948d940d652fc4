// What reading a puzzle file must give, worked out the plain way from all of
// its bytes at once, and the checks the fuzz targets share.
#pragma once

#include <string>

struct PlainReading {
  bool accepted = false;  // nine well-formed rows were read
  // Every digit the reader must have stored, as an 81-character grid.
  std::string givens = std::string(81, '.');
  std::string messages;  // what it must write to standard error
};

// Splits bytes into lines and takes the puzzle rows from them as the reader
// promises: empty and '#' lines skipped, a short row ending the reading, a
// bad byte among a row's first nine ending that row.
PlainReading readPlainly(const std::string& bytes);

// How many cells of an 81-character grid hold a digit.
int countGivens(const std::string& grid);

// Prints what broke and aborts, so that the fuzzer keeps the input.
[[noreturn]] void broken(const char* invariant);

inline void check(bool holds, const char* invariant) {
  if (!holds) broken(invariant);
}
