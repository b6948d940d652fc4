// Eight 32-bit lanes as two 128-bit halves of GCC and clang vector
// extensions, for the paths whose vectors are 128 bits wide (SSE2, NEON):
// compilers lower one 256-bit vector without AVX poorly. Included by those
// paths' primitives inside their namespace: no include guard.

typedef std::uint32_t Half __attribute__((vector_size(16)));

struct Lanes {
  Half low, high;
};

Half lowHalf(Lanes x) { return x.low; }
Half highHalf(Lanes x) { return x.high; }

// The bit operations, lane by lane; a plain word stands for eight copies.
Lanes operator&(Lanes a, Lanes b) { return {a.low & b.low, a.high & b.high}; }
Lanes operator|(Lanes a, Lanes b) { return {a.low | b.low, a.high | b.high}; }
Lanes operator~(Lanes a) { return {~a.low, ~a.high}; }
Lanes operator<<(Lanes a, int n) { return {a.low << n, a.high << n}; }
Lanes operator>>(Lanes a, int n) { return {a.low >> n, a.high >> n}; }
Lanes operator&(Lanes a, std::uint32_t b) { return {a.low & b, a.high & b}; }
Lanes operator|(Lanes a, std::uint32_t b) { return {a.low | b, a.high | b}; }
Lanes operator-(Lanes a, std::uint32_t b) { return {a.low - b, a.high - b}; }
Lanes& operator&=(Lanes& a, std::uint32_t b) { return a = a & b; }
Lanes& operator|=(Lanes& a, Lanes b) { return a = a | b; }

// All ones in the lanes where a equals b, else 0.
Lanes equal(Lanes a, Lanes b) {
  return {reinterpret_cast<Half>(a.low == b.low),
          reinterpret_cast<Half>(a.high == b.high)};
}
// Lane i takes lane i ^ 4, i ^ 2, i ^ 1.
Lanes swapQuads(Lanes x) { return {x.high, x.low}; }
Lanes swapPairs(Lanes x) {
  return {__builtin_shufflevector(x.low, x.low, 2, 3, 0, 1),
          __builtin_shufflevector(x.high, x.high, 2, 3, 0, 1)};
}
Lanes swapNeighbours(Lanes x) {
  return {__builtin_shufflevector(x.low, x.low, 1, 0, 3, 2),
          __builtin_shufflevector(x.high, x.high, 1, 0, 3, 2)};
}
std::uint32_t firstLane(Lanes x) { return x.low[0]; }
