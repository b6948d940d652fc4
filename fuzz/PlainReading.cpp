/*
 * Works out, from all the bytes at once, what reading a puzzle must give, and supplies the count
 * and the abort that the fuzz targets build their checks on. The bytes are cut into lines first;
 * rows are then taken from them until nine are done, one is too short or the lines run out.
 */
#include "fuzz/PlainReading.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

PlainReading readPlainly(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    lines.push_back(bytes.substr(start, end - start));
    // A final newline adds no empty line: for "ab\n" end is 2 and start becomes 3, past the size.
    start = end + 1;
  }

  PlainReading reading;
  int row = 1;
  bool ok = true;
  for (const std::string& line : lines) {
    if (row == 10) break;
    if (line.empty() || line[0] == '#') continue;
    if (line.size() < 9) {
      reading.messages += "Invalid puzzle: Line " + std::to_string(row) +
                          " has less than 9 characters.\n";
      return reading;
    }
    for (int col = 0; col < 9; ++col) {
      const char c = line[col];
      if (c == ' ' || c == '.') continue;
      if (c < '0' || c > '9') {
        reading.messages += "Invalid puzzle: Line" + std::to_string(row) +
                            " has a non-digit or non-space.\n";
        ok = false;
        break;
      }
      if (c != '0') reading.givens[(row - 1) * 9 + col] = c;
    }
    // A row with a bad byte still counts, so later rows keep their places and can add messages;
    // only ok remembers the failure.
    ++row;
  }
  reading.accepted = ok && row == 10;
  return reading;
}

int countGivens(const std::string& grid) {
  int count = 0;
  for (char c : grid) count += c != '.';
  return count;
}

void broken(const char* invariant) {
  std::fprintf(stderr, "invariant broken: %s\n", invariant);
  std::abort();
}
