// The solver's fast exact search: candidate bit boards kept consistent by
// naked and hidden singles, and depth-first branching. Solutions are
// compared as 81-digit numbers, cells read row by row.
//
// Callers must give a grid whose every cell is 0..9 (0 for an empty cell),
// as BruteForceSudokuSolver's grid always is; the store may already hold
// records, and the new ones go after them.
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
  kDone,       // every solution asked for was appended
  kStoreFull,  // the store refused a solution: it reached maxStored, or
               // memory ran out; the ones appended are the smallest
};

// Appends every solution of grid to store in ascending order, or as many of
// the smallest as fit below maxStored records. Givens that clash (the same
// digit twice in a row, column or box), or a cell outside 0..9, give no
// solution.
End appendAllSolutions(const Grid& grid, std::vector<SudokuSolution>& store,
                       std::size_t maxStored);

// Boards the row-major search may visit, looking for the smallest solution,
// before a branch and bound search on the most constrained cells takes over
// each board it has left.
constexpr std::size_t kOrderedBudget = 16;

// Appends the smallest solution of grid, if it has one, as above.
End appendSmallestSolution(const Grid& grid, std::vector<SudokuSolution>& store,
                           std::size_t maxStored,
                           std::size_t orderedBudget = kOrderedBudget);

// The builds of the search for different CPUs; every one gives the same
// results.
enum class CodePath {
  kPortable,  // plain C++, any CPU
  kSse2,      // x86-64: eight-lane vectors on SSE2
  kAvx2,      // x86-64 with AVX2, BMI1, BMI2 and POPCNT
  kNeon,      // aarch64: eight-lane vectors on NEON
};

// A short name for path: "portable", "sse2", "avx2" or "neon", as
// SUDOKU_SOLVER_CPU and the benchmark name it.
const char* pathName(CodePath path);

// Whether this build has path and this CPU can run it.
bool pathAvailable(CodePath path);

// The paths this build has and this CPU can run, fastest first: the first
// is the one chosen at start, the last is kPortable.
std::vector<CodePath> availablePaths();

// The path the two functions above run. At start, the one the environment
// variable SUDOKU_SOLVER_CPU names, if this CPU can run it (an unknown or
// unavailable name is ignored), else the fastest available.
CodePath currentPath();

// Runs path from now on, for tests and benchmarks; false, with nothing
// changed, when path is not available. Not thread-safe.
bool forcePath(CodePath path);

// Goes back to the path chosen at start.
void useStartPath();

}  // namespace candidate_search
