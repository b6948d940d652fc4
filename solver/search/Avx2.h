// The avx2 path's primitives: eight lanes in one 256-bit vector, with
// movmskps to gather their sign bits, byte shuffles (pshufb), and the
// popcount instruction. Included inside the path's namespace: no include
// guard.

// Eight 32-bit lanes in one 256-bit vector of GCC and clang vector
// extensions, with the lane swaps and the first lane that EightLanes.h
// folds them with.
typedef std::uint32_t DigitLanes __attribute__((vector_size(32)));

// Lane i takes lane i ^ 4, i ^ 2, i ^ 1.
DigitLanes swapQuads(DigitLanes x) {
  return __builtin_shufflevector(x, x, 4, 5, 6, 7, 0, 1, 2, 3);
}
DigitLanes swapPairs(DigitLanes x) {
  return __builtin_shufflevector(x, x, 2, 3, 0, 1, 6, 7, 4, 5);
}
DigitLanes swapNeighbours(DigitLanes x) {
  return __builtin_shufflevector(x, x, 1, 0, 3, 2, 5, 4, 7, 6);
}
std::uint32_t firstLane(DigitLanes x) { return x[0]; }

constexpr bool kPopcount = true;
#include "solver/search/Words.h"

// All ones in the lanes where a equals b, else 0.
DigitLanes equal(DigitLanes a, DigitLanes b) {
  return reinterpret_cast<DigitLanes>(a == b);
}

// Bit d: lane d of mask, all ones or 0, is all ones.
std::uint32_t digitMask(DigitLanes mask) {
  return static_cast<std::uint32_t>(
      _mm256_movemask_ps(reinterpret_cast<__m256>(mask)));
}

#include "solver/search/EightLanes.h"
#include "solver/search/FourCellParts.h"

// Whether some lane of x is not 0.
bool anyCellSet(CellPart x) {
  return _mm_movemask_epi8(reinterpret_cast<__m128i>(x)) != 0;
}

// The band's 27 cells in the bytes of a vector: byte k takes byte k / 8 of
// each digit's word and keeps bit k % 8 of it, where the digit stands. An
// open cell gets its digits ORed together.
void bandDigits(const DigitWords& words, std::uint32_t /*open*/,
                std::uint8_t* out) {
  typedef std::uint8_t Bytes __attribute__((vector_size(32)));
  const Bytes bitOfByte = {1,  2,   4,  8,  16,  32, 64, 128, 1,  2,  4,
                           8,  16,  32, 64, 128, 1,  2,  4,   8,  16, 32,
                           64, 128, 1,  2,  4,   8,  16, 32,  64, 128};
  Bytes digits = Bytes{};
  for (int d = 0; d < 9; ++d) {
    const Bytes word = reinterpret_cast<Bytes>(DigitLanes{} + words[d]);
    const Bytes bytes = __builtin_shufflevector(
        word, word, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2,
        2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3);
    const Bytes here = reinterpret_cast<Bytes>((bytes & bitOfByte) != 0);
    digits |= here & static_cast<std::uint8_t>(d + 1);
  }
  std::memcpy(out, &digits, 27);
}
