// The search's entry points, and the choice of code path. The engine,
// search/Board.h and search/Search.h, is written once over a few primitives
// per path, and built once per path, in that path's namespace and for its
// instructions:
//   portable  plain C++, for any CPU (search/Portable.cpp);
//   sse2      eight-lane vectors on SSE2, which every x86-64 CPU has;
//   avx2      the same on AVX2, with BMI1, BMI2 and POPCNT (x86-64);
//   avx512    the same with comparisons into AVX-512 mask registers, the
//             pair to branch on chosen sixteen cells at a time and the
//             enumeration in one 512-bit vector, on AVX-512 F, BW, VL and
//             VPOPCNTDQ, with BMI1, BMI2 and POPCNT (x86-64);
//   neon      the same on NEON, which every aarch64 CPU has.
// search/Shared.h says which of them this build has.
#include "solver/CandidateSearch.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "solver/search/Shared.h"

namespace candidate_search {

namespace {

// Every path, fastest first.
constexpr CodePath kFastestFirst[] = {CodePath::kAvx512, CodePath::kAvx2,
                                      CodePath::kNeon, CodePath::kSse2,
                                      CodePath::kPortable};

// The fastest available path, or the one SUDOKU_SOLVER_CPU names if this
// CPU can run it. Chosen while the program starts, so it allocates nothing:
// where memory is that short, an exception then could not even be made.
CodePath startPath() {
  const char* name = std::getenv("SUDOKU_SOLVER_CPU");
  if (name != nullptr) {
    for (CodePath path : kFastestFirst) {
      if (std::strcmp(name, pathName(path)) == 0 && pathAvailable(path))
        return path;
    }
  }
  for (CodePath path : kFastestFirst) {
    if (pathAvailable(path)) return path;
  }
  return CodePath::kPortable;
}

CodePath chosen = startPath();

// The build of the engine for path; the portable one where this build does
// not have path.
const PathEngine& engineOf(CodePath path) {
  switch (path) {
#if SUDOKU_HAVE_X86_PATHS
    case CodePath::kAvx512:
      return kAvx512Engine;
    case CodePath::kAvx2:
      return kAvx2Engine;
    case CodePath::kSse2:
      return kSse2Engine;
#endif
#if SUDOKU_HAVE_NEON_PATH
    case CodePath::kNeon:
      return kNeonEngine;
#endif
    default:
      return kPortableEngine;
  }
}

}  // namespace

const char* pathName(CodePath path) {
  switch (path) {
    case CodePath::kPortable:
      return "portable";
    case CodePath::kSse2:
      return "sse2";
    case CodePath::kAvx2:
      return "avx2";
    case CodePath::kAvx512:
      return "avx512";
    case CodePath::kNeon:
      return "neon";
  }
  return "unknown";
}

bool pathAvailable(CodePath path) {
  switch (path) {
    case CodePath::kPortable:
      return true;
    case CodePath::kSse2:
      return SUDOKU_HAVE_X86_PATHS;
    case CodePath::kAvx2:
#if SUDOKU_HAVE_X86_PATHS
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
             __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
#else
      return false;
#endif
    case CodePath::kAvx512:
#if SUDOKU_HAVE_X86_PATHS
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx512f") &&
             __builtin_cpu_supports("avx512bw") &&
             __builtin_cpu_supports("avx512vl") &&
             __builtin_cpu_supports("avx512vpopcntdq") &&
             __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
             __builtin_cpu_supports("popcnt");
#else
      return false;
#endif
    case CodePath::kNeon:
      return SUDOKU_HAVE_NEON_PATH;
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

void useStartPath() { chosen = startPath(); }

End appendAllSolutions(const Grid& grid, SolutionSink& sink) {
  return engineOf(chosen).allSolutions(grid, sink);
}

End appendSmallestSolution(const Grid& grid, SolutionSink& sink,
                           std::size_t orderedBudget) {
  return engineOf(chosen).smallestSolution(grid, sink, orderedBudget);
}

}  // namespace candidate_search
