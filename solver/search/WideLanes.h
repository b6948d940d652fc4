// Eight 32-bit lanes in one 256-bit vector of GCC and clang vector
// extensions, for the paths whose vectors are that wide (AVX2, AVX-512),
// with the lane swaps and the first lane that EightLanes.h folds them with.
// Included by those paths' primitives inside their namespace: no include
// guard.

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
