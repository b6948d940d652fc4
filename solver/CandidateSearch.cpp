// The search's entry points, and the choice of code path: the engine in
// CandidateSearchEngine.inc is compiled once for any CPU and, with GCC on
// x86-64, once more for CPUs with AVX2, BMI1, BMI2 and POPCNT, and the entry
// points call the fastest one the CPU runs.
#include "solver/CandidateSearch.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define SUDOKU_HAVE_AVX2_PATH 1
#include <immintrin.h>
#else
#define SUDOKU_HAVE_AVX2_PATH 0
#endif

namespace candidate_search {

namespace portable {
#define SUDOKU_PATH_AVX2 0
#include "solver/CandidateSearchEngine.inc"
#undef SUDOKU_PATH_AVX2
}  // namespace portable

#if SUDOKU_HAVE_AVX2_PATH
#pragma GCC push_options
#pragma GCC target("avx2,bmi,bmi2,popcnt")
namespace avx2 {
#define SUDOKU_PATH_AVX2 1
#include "solver/CandidateSearchEngine.inc"
#undef SUDOKU_PATH_AVX2
}  // namespace avx2
#pragma GCC pop_options
#endif

namespace {

// Every path, fastest first.
constexpr CodePath kFastestFirst[] = {CodePath::kAvx2, CodePath::kPortable};

CodePath fastestPath() { return availablePaths().front(); }

CodePath chosen = fastestPath();

}  // namespace

const char* pathName(CodePath path) {
  switch (path) {
    case CodePath::kPortable:
      return "portable";
    case CodePath::kAvx2:
      return "avx2";
  }
  return "unknown";
}

bool pathAvailable(CodePath path) {
  switch (path) {
    case CodePath::kPortable:
      return true;
    case CodePath::kAvx2:
#if SUDOKU_HAVE_AVX2_PATH
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
             __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
#else
      return false;
#endif
  }
  return false;
}

std::vector<CodePath> availablePaths() {
  std::vector<CodePath> paths;
  for (CodePath path : kFastestFirst) {
    if (pathAvailable(path)) paths.push_back(path);
  }
  return paths;
}

CodePath currentPath() { return chosen; }

bool forcePath(CodePath path) {
  if (!pathAvailable(path)) return false;
  chosen = path;
  return true;
}

void useFastestPath() { chosen = fastestPath(); }

End appendAllSolutions(const Grid& grid, std::vector<SudokuSolution>& store,
                       std::size_t maxStored) {
#if SUDOKU_HAVE_AVX2_PATH
  if (chosen == CodePath::kAvx2)
    return avx2::allSolutions(grid, store, maxStored);
#endif
  return portable::allSolutions(grid, store, maxStored);
}

End appendSmallestSolution(const Grid& grid, std::vector<SudokuSolution>& store,
                           std::size_t maxStored, std::size_t orderedBudget) {
#if SUDOKU_HAVE_AVX2_PATH
  if (chosen == CodePath::kAvx2)
    return avx2::smallestSolution(grid, store, maxStored, orderedBudget);
#endif
  return portable::smallestSolution(grid, store, maxStored, orderedBudget);
}

}  // namespace candidate_search
