// The avx512 path's primitives: all nine digits in the lanes of one 512-bit
// vector, whose comparisons go straight into mask registers (AVX-512 F),
// byte masks taken from the words themselves (BW, VL), the popcount
// instruction, the choice of a pair sixteen cells at a time with popcounts
// in the lanes (VPOPCNTDQ), and the enumeration's 32 cell lanes in one
// 512-bit vector. Included inside the path's namespace: no include guard.

// Sixteen 32-bit lanes, digit d + 1 in lane d and 0 in the seven past the
// ninth: propagation narrows the nine digits together (Board.h).
typedef std::uint32_t DigitLanes __attribute__((vector_size(64)));

constexpr bool kPopcount = true;
#include "solver/search/Words.h"

// A comparison's result as the mask register it leaves: bit d for lane d.
struct LaneMask {
  __mmask16 bits;
};

// The lanes where a equals b.
LaneMask equal(DigitLanes a, DigitLanes b) {
  return {_mm512_cmpeq_epi32_mask(reinterpret_cast<__m512i>(a),
                                  reinterpret_cast<__m512i>(b))};
}
// x in the lanes of mask, 0 in the others.
DigitLanes operator&(LaneMask mask, DigitLanes x) {
  return reinterpret_cast<DigitLanes>(
      _mm512_maskz_mov_epi32(mask.bits, reinterpret_cast<__m512i>(x)));
}
std::uint32_t digitMask(LaneMask mask) { return mask.bits; }

// The lanes' bits set once at least, and twice at least: the first eight
// lanes folded together as a 256-bit vector in ever narrower steps, 4
// lanes apart, 2, 1 (in-lane shuffles mostly, which cost less than a fold
// over all sixteen), then the ninth.
void foldDigits(DigitLanes x, std::uint32_t& once, std::uint32_t& twice) {
  typedef std::uint32_t EightDigits __attribute__((vector_size(32)));
  EightDigits o = __builtin_shufflevector(x, x, 0, 1, 2, 3, 4, 5, 6, 7);
  EightDigits y = __builtin_shufflevector(o, o, 4, 5, 6, 7, 0, 1, 2, 3);
  EightDigits t = o & y;
  o |= y;
  y = __builtin_shufflevector(o, o, 2, 3, 0, 1, 6, 7, 4, 5);
  t = t | __builtin_shufflevector(t, t, 2, 3, 0, 1, 6, 7, 4, 5) | (o & y);
  o |= y;
  y = __builtin_shufflevector(o, o, 1, 0, 3, 2, 5, 4, 7, 6);
  t = t | __builtin_shufflevector(t, t, 1, 0, 3, 2, 5, 4, 7, 6) | (o & y);
  o |= y;
  const std::uint32_t ninth = x[8];
  once = o[0] | ninth;
  twice = t[0] | (o[0] & ninth);
}

// The band's 27 cells in the bytes of a vector: byte k takes digit d + 1
// where bit k of the digit's word is set, the word itself being the byte
// mask. An open cell gets one of its digits.
void bandDigits(const DigitWords& words, std::uint32_t /*open*/,
                std::uint8_t* out) {
  __m256i digits = _mm256_setzero_si256();
  for (int d = 0; d < 9; ++d) {
    digits = _mm256_mask_mov_epi8(digits, words[d],
                                  _mm256_set1_epi8(static_cast<char>(d + 1)));
  }
  _mm256_mask_storeu_epi8(out, search::kBand, digits);
}

// kPeerTable by band: peers[t][i], the cells of band t that share a row,
// column or box with cell i, i itself excluded; 0 past cell 80, where a
// band's last vector reads.
struct PeersByBand {
  std::uint32_t peers[3][96];
};
constexpr PeersByBand makePeersByBand() {
  PeersByBand table{};
  for (int i = 0; i < 81; ++i) {
    for (int t = 0; t < 3; ++t)
      table.peers[t][i] = search::kPeerTable.peers[i][t];
  }
  return table;
}
constexpr PeersByBand kPeersByBand = makePeersByBand();

// Sixteen 32-bit lanes in one 512-bit vector; lanes where x is below y
// take y's.
typedef std::uint32_t SixteenLanes __attribute__((vector_size(64)));
SixteenLanes largerOf(SixteenLanes x, SixteenLanes y) {
  const auto a = reinterpret_cast<__m512i>(x);
  return reinterpret_cast<SixteenLanes>(
      _mm512_mask_max_epu32(a, 0xFFFF, a, reinterpret_cast<__m512i>(y)));
}

// mostTellingPair (Board.h) for sixteen cells of a band at once, a lane
// each: lane k takes, in each band, the cells of every digit that cell k
// holds (each digit's word ORed into the lanes of the cells it has), keeps
// those of its peers, and counts them (vpopcntd). The largest of
// tells * 256 + 255 - cell over the pairs' lanes gives the one that tells
// most, the first of those. Against the pairs one by one, the uniqueness
// check took 0.94-0.95 of the time on 1905's puzzles, and solveFirst as
// much; with counts by nibbles looked up (BW alone), 0.97-0.99.
int mostTellingPair(const DigitWords (&cand)[3],
                    const std::uint32_t (&pairCells)[3]) {
  const SixteenLanes lanes = {0, 1, 2,  3,  4,  5,  6,  7,
                              8, 9, 10, 11, 12, 13, 14, 15};
  const auto count = [](SixteenLanes x) {
    return reinterpret_cast<SixteenLanes>(
        _mm512_popcnt_epi32(reinterpret_cast<__m512i>(x)));
  };
  SixteenLanes best = {};
  for (int b = 0; b < 3; ++b) {
    for (int first = 0; first < 27; first += 16) {
      const auto pairs = static_cast<__mmask16>(pairCells[b] >> first);
      if (pairs == 0) continue;
      __m512i told[3] = {};
      for (int d = 0; d < 9; ++d) {
        const auto holds = static_cast<__mmask16>(cand[b][d] >> first);
        for (int t = 0; t < 3; ++t) {
          told[t] = _mm512_mask_or_epi32(
              told[t], holds, told[t],
              _mm512_set1_epi32(static_cast<int>(cand[t][d])));
        }
      }
      const auto cell = static_cast<std::uint32_t>(27 * b + first);
      SixteenLanes tells = {};
      for (int t = 0; t < 3; ++t) {
        SixteenLanes peers;
        std::memcpy(&peers, kPeersByBand.peers[t] + cell, sizeof peers);
        const SixteenLanes near =
            reinterpret_cast<SixteenLanes>(told[t]) & peers;
        tells += count(near) + 2 * count(near & pairCells[t]);
      }
      const SixteenLanes key = tells << 8 | (255u - cell - lanes);
      best = reinterpret_cast<SixteenLanes>(_mm512_mask_max_epu32(
          reinterpret_cast<__m512i>(best), pairs,
          reinterpret_cast<__m512i>(best), reinterpret_cast<__m512i>(key)));
    }
  }
  // The largest lane: halves, quarters, pairs and neighbours folded in.
  best =
      largerOf(best, __builtin_shufflevector(best, best, 8, 9, 10, 11, 12, 13,
                                             14, 15, 0, 1, 2, 3, 4, 5, 6, 7));
  best =
      largerOf(best, __builtin_shufflevector(best, best, 4, 5, 6, 7, 0, 1, 2, 3,
                                             12, 13, 14, 15, 8, 9, 10, 11));
  best =
      largerOf(best, __builtin_shufflevector(best, best, 2, 3, 0, 1, 6, 7, 4, 5,
                                             10, 11, 8, 9, 14, 15, 12, 13));
  best =
      largerOf(best, __builtin_shufflevector(best, best, 1, 0, 3, 2, 5, 4, 7, 6,
                                             9, 8, 11, 10, 13, 12, 15, 14));
  return best[0] == 0 ? -1 : 255 - static_cast<int>(best[0] & 255);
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
