// The avx512 path: the engine on AVX-512 F, BW, VL and VPOPCNTDQ, with
// BMI1, BMI2 and POPCNT, which CandidateSearch.cpp runs only on a CPU that
// has them.
// The instructions come from a `target` pragma (GCC's, or clang's attribute
// pragma), so GCC and clang builds have the path alike; Shared.h, before
// it, holds every header the engine uses, so what those define is built for
// any CPU, and everything built here is internal to this file.
#include "solver/search/Shared.h"

#if SUDOKU_HAVE_X86_PATHS
#if defined(__clang__)
#pragma clang attribute push(                                                  \
    __attribute__((                                                            \
        target("avx512f,avx512bw,avx512vl,avx512vpopcntdq,bmi,bmi2,popcnt"))), \
    apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512vl,avx512vpopcntdq,bmi,bmi2,popcnt")
#endif

namespace candidate_search {
namespace avx512 {
namespace {
#include "solver/search/Avx512.h"
}  // namespace
#include "solver/search/Board.h"
#include "solver/search/Search.h"
}  // namespace avx512

const PathEngine kAvx512Engine = {avx512::allSolutions,
                                  avx512::smallestSolution};
}  // namespace candidate_search

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif
