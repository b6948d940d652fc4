// The solver's fast exact search: candidate bit boards kept consistent by
// naked and hidden singles, and depth-first branching that finds solutions
// in ascending order (cells read row by row as one 81-digit number).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "solver/SudokuSolution.h"

namespace candidate_search {

// A grid in row-major order: 0 = empty, 1..9 = digit.
using Grid = std::array<std::int32_t, 81>;

// How a search ended.
enum class End {
  kExhausted,  // every solution was appended
  kEnough,     // the wanted number of solutions was appended
  kStoreFull,  // the store refused a solution: it reached maxStored, or
               // memory ran out; the ones appended are the smallest
};

// Appends the solutions of grid to store in ascending order, until `wanted`
// have been appended or the store holds maxStored. Givens that clash (the
// same digit twice in a row, column or box) give no solution.
End appendSolutions(const Grid& grid, std::vector<SudokuSolution>& store,
                    std::size_t maxStored, std::size_t wanted);

}  // namespace candidate_search
