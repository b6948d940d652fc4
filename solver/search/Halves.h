// Eight 32-bit lanes as two 128-bit halves of GCC and clang vector
// extensions, for the paths whose vectors are 128 bits wide (SSE2, NEON):
// compilers lower one 256-bit vector without AVX poorly. Included by those
// paths' primitives inside their namespace: no include guard.

typedef std::uint32_t Half __attribute__((vector_size(16)));

struct DigitLanes {
  Half low, high;
};

Half lowHalf(DigitLanes x) { return x.low; }
Half highHalf(DigitLanes x) { return x.high; }

// The bit operations, lane by lane; a plain word stands for eight copies.
DigitLanes operator&(DigitLanes a, DigitLanes b) {
  return {a.low & b.low, a.high & b.high};
}
DigitLanes operator|(DigitLanes a, DigitLanes b) {
  return {a.low | b.low, a.high | b.high};
}
DigitLanes operator~(DigitLanes a) { return {~a.low, ~a.high}; }
DigitLanes operator<<(DigitLanes a, int n) { return {a.low << n, a.high << n}; }
DigitLanes operator>>(DigitLanes a, int n) { return {a.low >> n, a.high >> n}; }
DigitLanes operator&(DigitLanes a, std::uint32_t b) {
  return {a.low & b, a.high & b};
}
DigitLanes operator|(DigitLanes a, std::uint32_t b) {
  return {a.low | b, a.high | b};
}
DigitLanes operator-(DigitLanes a, std::uint32_t b) {
  return {a.low - b, a.high - b};
}
DigitLanes& operator|=(DigitLanes& a, DigitLanes b) { return a = a | b; }

// All ones in the lanes where a equals b, else 0.
DigitLanes equal(DigitLanes a, DigitLanes b) {
  return {reinterpret_cast<Half>(a.low == b.low),
          reinterpret_cast<Half>(a.high == b.high)};
}
// Lane i takes lane i ^ 4, i ^ 2, i ^ 1.
DigitLanes swapQuads(DigitLanes x) { return {x.high, x.low}; }
DigitLanes swapPairs(DigitLanes x) {
  return {__builtin_shufflevector(x.low, x.low, 2, 3, 0, 1),
          __builtin_shufflevector(x.high, x.high, 2, 3, 0, 1)};
}
DigitLanes swapNeighbours(DigitLanes x) {
  return {__builtin_shufflevector(x.low, x.low, 1, 0, 3, 2),
          __builtin_shufflevector(x.high, x.high, 1, 0, 3, 2)};
}
std::uint32_t firstLane(DigitLanes x) { return x.low[0]; }
