// The avx2 path: the engine on AVX2 with BMI1, BMI2 and POPCNT, which
// CandidateSearch.cpp runs only on a CPU that has them. The instructions
// come from a `target` pragma (GCC's, or clang's attribute pragma), so GCC
// and clang builds have the path alike; Shared.h, before it, holds every
// header the engine uses, so what those define is built for any CPU.
#include "solver/search/Shared.h"

#if SUDOKU_HAVE_X86_PATHS
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,bmi,bmi2,popcnt"))), \
                             apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,bmi,bmi2,popcnt")
#endif

namespace candidate_search {
namespace avx2 {
namespace {
#include "solver/search/Avx2.h"
}  // namespace
#include "solver/search/Board.h"
#include "solver/search/Search.h"
}  // namespace avx2

const PathEngine kAvx2Engine = {avx2::allSolutions, avx2::smallestSolution};
}  // namespace candidate_search

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif
