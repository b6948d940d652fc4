#include "tests/TestGrids.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace testing_grids {

void load(BruteForceSudokuSolver& solver, const std::string& grid) {
  for (int i = 0; i < 81; ++i) {
    if (grid[i] >= '1' && grid[i] <= '9')
      solver.setVal(i / 9, i % 9, grid[i] - '0');
  }
}

std::string workingGrid(const BruteForceSudokuSolver& solver) {
  std::string grid;
  for (int i = 0; i < 81; ++i) {
    const int value = solver.getVal(i / 9, i % 9);
    grid += value == 0 ? '.' : static_cast<char>('0' + value);
  }
  return grid;
}

std::string storedSolution(const BruteForceSudokuSolver& solver, int index) {
  std::string grid;
  for (int i = 0; i < 81; ++i) {
    grid += static_cast<char>('0' + solver.getSolvedVal(index, i / 9, i % 9));
  }
  return grid;
}

std::vector<std::string> allStored(const BruteForceSudokuSolver& solver) {
  std::vector<std::string> grids;
  for (int i = 0; i < solver.NumSolutions(); ++i)
    grids.push_back(storedSolution(solver, i));
  return grids;
}

bool arePeers(int a, int b) {
  return a / 9 == b / 9 || a % 9 == b % 9 ||
         (a / 27 == b / 27 && a % 9 / 3 == b % 9 / 3);
}

bool solves(const std::string& puzzle, const std::string& grid) {
  if (grid.size() != 81) return false;
  for (int i = 0; i < 81; ++i) {
    if (grid[i] < '1' || grid[i] > '9') return false;
    if (puzzle[i] >= '1' && puzzle[i] <= '9' && puzzle[i] != grid[i])
      return false;
  }
  return !givensClash(grid);
}

bool givensClash(const std::string& grid) {
  for (int i = 0; i < 81; ++i) {
    for (int j = i + 1; j < 81; ++j) {
      if (grid[i] != '.' && grid[i] == grid[j] && arePeers(i, j)) return true;
    }
  }
  return false;
}

TempDir::TempDir() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "sudoku-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  ::chmod(pattern.c_str(), 0777);
  dir = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // A test may have taken write permission away from its folders.
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(dir, ignored)) {
    if (entry.is_directory(ignored)) ::chmod(entry.path().c_str(), 0777);
  }
  std::filesystem::remove_all(dir, ignored);
}

std::string TempDir::file(const std::string& name) const {
  return dir + "/" + name;
}

void writeFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out.flush()) std::abort();
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

std::vector<std::string> names(const std::string& dir) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    found.push_back(entry.path().filename().string());
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace testing_grids
