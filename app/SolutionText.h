// The text that a solved puzzle file holds: nine lines of nine digits, each
// ended by a line feed, 90 bytes in all.
#pragma once

#include <string>

#include "solver/BruteForceSudokuSolver.h"

// Stored solution index of solver in that form. index must be below
// solver.NumSolutions().
std::string solutionText(const BruteForceSudokuSolver& solver, int index);

// The solver's working grid in the same form, '0' for an empty cell.
std::string workingGridText(const BruteForceSudokuSolver& solver);
