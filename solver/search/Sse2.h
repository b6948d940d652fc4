// The sse2 path's primitives: eight lanes in two halves of SSE2, which every
// x86-64 CPU has, with movmskps and pmovmskb to gather their sign bits.
// Included inside the path's namespace: no include guard.

#include "solver/search/Halves.h"
constexpr bool kPopcount = false;  // not in SSE2
#include "solver/search/Words.h"

// Bit d: lane d of mask, all ones or 0, is all ones.
std::uint32_t digitMask(DigitLanes mask) {
  return static_cast<std::uint32_t>(
      _mm_movemask_ps(reinterpret_cast<__m128>(lowHalf(mask))) |
      _mm_movemask_ps(reinterpret_cast<__m128>(highHalf(mask))) << 4);
}

#include "solver/search/EightLanes.h"
#include "solver/search/FourCellParts.h"

// Whether some lane of x is not 0.
bool anyCellSet(CellPart x) {
  return _mm_movemask_epi8(reinterpret_cast<__m128i>(x)) != 0;
}
