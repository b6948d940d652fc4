// Prints the smallest solution of a Sudoku puzzle (its 81 digits read row by
// row as one number) and whether it is the only one: a program built on the
// installed solver library.
//
//   smallest-solution PUZZLE
//
// PUZZLE is 81 characters, row by row: '1'..'9' a given, '.' or '0' an empty
// cell. Exit status 0 when it has a solution, 1 when it has none, 2 when the
// argument is not such a puzzle.
#include <solver/BruteForceSudokuSolver.h>

#include <iostream>
#include <string>

int main(int argc, char** argv) {
  const std::string puzzle = argc > 1 ? argv[1] : "";
  if (puzzle.size() != 81 ||
      puzzle.find_first_not_of(".0123456789") != std::string::npos) {
    std::cerr << "usage: smallest-solution PUZZLE (81 characters, each 1-9 "
                 "for a given, . or 0 for an empty cell)\n";
    return 2;
  }

  BruteForceSudokuSolver solver;
  for (int i = 0; i < 81; ++i) {
    if (puzzle[i] != '.') solver.setVal(i / 9, i % 9, puzzle[i] - '0');
  }

  // The two smallest solutions, in order: the first is the answer, and a
  // second one says that it is not the only one.
  solver.setSolutionLimit(2);
  solver.solve();
  if (solver.NumSolutions() == 0) {
    std::cout << "no solution\n";
    return 1;
  }
  std::string smallest;
  for (int row = 0; row < 9; ++row) {
    for (int col = 0; col < 9; ++col)
      smallest += static_cast<char>('0' + solver.getSolvedVal(0, row, col));
  }
  std::cout << smallest << '\n';
  if (solver.NumSolutions() == 2) {
    std::cout << "only solution: no\n";
  } else if (solver.solutionsComplete()) {
    std::cout << "only solution: yes\n";
  } else {  // memory ran out before a second one could be stored
    std::cout << "only solution: unknown\n";
  }
  return 0;
}
