// The avx512 path's primitives: eight lanes in one 256-bit vector whose
// comparisons go straight into mask registers (AVX-512 VL), byte masks
// taken from the words themselves (BW), the popcount instruction, and the
// enumeration's 32 cell lanes in one 512-bit vector. Included inside the
// path's namespace: no include guard.

constexpr bool kPopcount = true;
#include "solver/search/WideLanes.h"
#include "solver/search/Words.h"

// A comparison's result as the mask register it leaves: bit d for lane d.
struct LaneMask {
  __mmask8 bits;
};

// The lanes where a equals b.
LaneMask equal(DigitLanes a, DigitLanes b) {
  return {_mm256_cmpeq_epi32_mask(reinterpret_cast<__m256i>(a),
                                  reinterpret_cast<__m256i>(b))};
}
// x in the lanes of mask, 0 in the others.
DigitLanes operator&(LaneMask mask, DigitLanes x) {
  return reinterpret_cast<DigitLanes>(
      _mm256_maskz_mov_epi32(mask.bits, reinterpret_cast<__m256i>(x)));
}
std::uint32_t digitMask(LaneMask mask) { return mask.bits; }

#include "solver/search/EightLanes.h"

// The band's 27 cells in the bytes of a vector: byte k takes digit d + 1
// where bit k of the digit's word is set, the word itself being the byte
// mask. An open cell gets one of its digits.
void bandDigits(const std::uint32_t (&words)[9], std::uint32_t /*open*/,
                std::uint8_t* out) {
  __m256i digits = _mm256_setzero_si256();
  for (int d = 0; d < 9; ++d) {
    digits = _mm256_mask_mov_epi8(digits, words[d],
                                  _mm256_set1_epi8(static_cast<char>(d + 1)));
  }
  _mm256_mask_storeu_epi8(out, search::kBand, digits);
}

// Enumeration: 32 lanes in one part of 512 bits.
constexpr int kCellLanes = 32;
constexpr int kEnumerated = 32;
typedef std::uint16_t CellPart __attribute__((vector_size(64)));
constexpr int kPartCells = 32;

// Lane j all ones where bit j of bits is set, else 0.
CellPart cellsWhere(std::uint32_t bits) {
  return reinterpret_cast<CellPart>(_mm512_movm_epi16(bits));
}
CellPart splatCell(std::uint16_t lane) { return CellPart{} + lane; }

// The lanes that are 0, as the mask register a test leaves: bit j for lane
// j.
struct CellMask {
  __mmask32 bits;
};
CellMask emptyCells(CellPart x) {
  const __m512i lanes = reinterpret_cast<__m512i>(x);
  return {_mm512_testn_epi16_mask(lanes, lanes)};
}
CellMask& operator|=(CellMask& a, CellMask b) {
  a.bits |= b.bits;
  return a;
}
// Whether some lane of the mask is set.
bool anyCellSet(CellMask x) { return x.bits != 0; }

// Lane i of the part, moved to the bottom of the vector (vpermw): the
// enumeration reads it from a part it has just written, which this leaves
// to the vector unit rather than a 16-bit load from the store.
std::uint32_t cellAt(const CellPart* parts, int i) {
  const __m512i moved =
      _mm512_permutexvar_epi16(_mm512_set1_epi16(static_cast<short>(i)),
                               reinterpret_cast<__m512i>(*parts));
  return reinterpret_cast<CellPart>(moved)[0];
}
// The part holding the kCellLanes lanes given, in order.
void setCells(CellPart* parts, const std::uint16_t* lanes) {
  std::memcpy(parts, lanes, 2 * kCellLanes);
}
