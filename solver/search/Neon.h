// The neon path's primitives: eight lanes in two halves of NEON (Advanced
// SIMD), which every aarch64 CPU has, and its popcount. Included inside the
// path's namespace: no include guard.

#include "solver/search/Halves.h"
constexpr bool kPopcount = true;
#include "solver/search/Words.h"

// Bit d: lane d of mask, all ones or 0, is all ones: each lane's bit, the
// halves then ORed together, 2 lanes apart, 1.
std::uint32_t digitMask(DigitLanes mask) {
  const Half bitOfLane = {1, 2, 4, 8};
  Half h = (lowHalf(mask) & bitOfLane) | ((highHalf(mask) & bitOfLane) << 4);
  h |= __builtin_shufflevector(h, h, 2, 3, 0, 1);
  h |= __builtin_shufflevector(h, h, 1, 0, 3, 2);
  return h[0];
}

#include "solver/search/EightLanes.h"
#include "solver/search/FourCellParts.h"

// Whether some lane of x is not 0.
bool anyCellSet(CellPart x) {
  typedef std::uint64_t Quads __attribute__((vector_size(16)));
  const Quads quads = reinterpret_cast<Quads>(x);
  return (quads[0] | quads[1]) != 0;
}
