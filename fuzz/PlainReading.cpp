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
      reading.givens[(row - 1) * 9 + col] = c - '0';
    }
    ++row;
  }
  reading.accepted = ok && row == 10;
  return reading;
}

int countGivens(const Cells& cells) {
  int count = 0;
  for (int value : cells) count += value != 0;
  return count;
}

namespace {

// The cells of row, column or box number unit (0..8), by kind 0, 1 or 2.
int cellOf(int kind, int unit, int k) {
  if (kind == 0) return unit * 9 + k;
  if (kind == 1) return k * 9 + unit;
  return (unit / 3 * 3 + k / 3) * 9 + unit % 3 * 3 + k % 3;
}

}  // namespace

bool givensClash(const Cells& cells) {
  for (int kind = 0; kind < 3; ++kind) {
    for (int unit = 0; unit < 9; ++unit) {
      bool seen[10] = {};
      for (int k = 0; k < 9; ++k) {
        const int value = cells[cellOf(kind, unit, k)];
        if (value != 0 && seen[value]) return true;
        seen[value] = true;
      }
    }
  }
  return false;
}

bool completes(const Cells& givens, const Cells& grid) {
  for (int i = 0; i < 81; ++i) {
    if (grid[i] < 1 || grid[i] > 9) return false;
    if (givens[i] != 0 && givens[i] != grid[i]) return false;
  }
  return !givensClash(grid);
}

void broken(const char* invariant) {
  std::fprintf(stderr, "invariant broken: %s\n", invariant);
  std::abort();
}
