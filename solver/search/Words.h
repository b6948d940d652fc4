// The word helpers every path has. Included by a path's primitives inside
// its namespace, after the path's DigitLanes and kPopcount (whether
// __builtin_popcount is one instruction there), so that what is here is
// built for the path's instructions: no include guard.

// The words a band keeps, one a digit (Board.h): nine, or where the path's
// DigitLanes hold all nine digits, as many as its lanes, so that they load
// and store whole (nine lanes loaded and stored under a mask took serg's
// solveFirst on the avx512 path 1.05 times as long); the words past the
// ninth stay 0.
constexpr int kDigitWords =
    std::max(9, static_cast<int>(sizeof(DigitLanes) / sizeof(std::uint32_t)));
using DigitWords = std::uint32_t[kDigitWords];

// The index of the lowest set bit; word must not be 0.
int lowestBit(std::uint32_t word) {
  assert(word != 0);
  return __builtin_ctz(word);
}

// The index of the highest set bit; word must not be 0.
int highestBit(std::uint32_t word) {
  assert(word != 0);
  return 31 - __builtin_clz(word);
}

// The set bits of three band words: with the popcount instruction where
// the path has it, else by summing neighbours in ever wider fields (4-bit
// fields hold at most 4 per word, 12 for all three), as without the
// instruction the builtin would call a library routine.
int countBits(const std::uint32_t (&words)[3]) {
  if constexpr (kPopcount) {
    return __builtin_popcount(words[0]) + __builtin_popcount(words[1]) +
           __builtin_popcount(words[2]);
  }
  std::uint32_t sum = 0;
  for (std::uint32_t word : words) {
    word -= (word >> 1) & 0x55555555u;
    sum += (word & 0x33333333u) + ((word >> 2) & 0x33333333u);
  }
  sum = (sum & 0x0F0F0F0Fu) + ((sum >> 4) & 0x0F0F0F0Fu);
  return static_cast<int>((sum * 0x01010101u) >> 24);
}

// The set bits of one word.
int countBits(std::uint32_t word) {
  const std::uint32_t words[3] = {word, 0, 0};
  return countBits(words);
}

// countBits(words) + 2 * countBits(twice), for twice within words, of at
// most 20 bits in all (a cell's peers). Without the popcount instruction,
// both go in the halves of one 64-bit word a band word at a time, summed as
// countBits sums, and one product adds up the first half's bytes and twice
// the second's in its top byte: no partial sum reaches 256. For Board.h's
// mostTellingPair, which a path may do without (avx512 counts in lanes).
[[maybe_unused]] int countBitsPlusTwice(const std::uint32_t (&words)[3],
                                        const std::uint32_t (&twice)[3]) {
  if constexpr (kPopcount) return countBits(words) + 2 * countBits(twice);
  std::uint64_t sum = 0;
  for (int t = 0; t < 3; ++t) {
    std::uint64_t word = words[t] | std::uint64_t{twice[t]} << 32;
    word -= (word >> 1) & 0x5555555555555555u;
    sum += (word & 0x3333333333333333u) + ((word >> 2) & 0x3333333333333333u);
  }
  sum = (sum & 0x0F0F0F0F0F0F0F0Fu) + ((sum >> 4) & 0x0F0F0F0F0F0F0F0Fu);
  return static_cast<int>((sum * 0x0101010102020202u) >> 56);
}

// Byte k of out, for k < 27: the digit of the band's cell k, where it is
// settled (not in open); words[d] holds digit d + 1's cells. Bit by bit: a
// path with a faster way defines a plain function of the same parameters,
// which overload resolution prefers to this template.
template <class Open>
void bandDigits(const DigitWords& words, Open open, std::uint8_t* out) {
  for (int d = 0; d < 9; ++d) {
    for (std::uint32_t bits = words[d] & ~open; bits != 0; bits &= bits - 1)
      out[lowestBit(bits)] = static_cast<std::uint8_t>(d + 1);
  }
}
