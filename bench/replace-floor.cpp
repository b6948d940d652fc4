// The floor for timing sudoku-solve as a whole process: reads the puzzle
// file and replaces it exactly as sudoku-solve does, with the puzzle's own
// cells (0 for empty) where the solution would go, and solves nothing.
#include <string>

#include "app/PuzzleFile.h"
#include "solver/BruteForceSudokuSolver.h"

int main(int argc, char** argv) {
  if (argc < 2) return 4;
  BruteForceSudokuSolver solver;
  PuzzleFile file(argv[1]);
  if (!file.read(solver)) return 3;
  std::string text;
  for (int row = 0; row < 9; ++row) {
    for (int col = 0; col < 9; ++col)
      text += std::to_string(solver.getVal(row, col));
    text += '\n';
  }
  return file.replace(text) ? 0 : 1;
}
