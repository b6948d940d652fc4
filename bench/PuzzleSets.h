// Reading benchmark sets and summing up their timings, for sudoku-bench and
// the comparison of two solvers.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

// The first `limit` puzzles of the file at path: lines of at least 81
// characters, '#' lines skipped.
inline std::vector<std::string> readPuzzles(const std::string& path,
                                            std::size_t limit = SIZE_MAX) {
  std::vector<std::string> puzzles;
  std::ifstream in(path);
  std::string line;
  while (puzzles.size() < limit && std::getline(in, line)) {
    if (line.size() >= 81 && line[0] != '#')
      puzzles.push_back(line.substr(0, 81));
  }
  return puzzles;
}

// The median of values, 0 for none.
inline double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}
