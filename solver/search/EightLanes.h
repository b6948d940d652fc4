// What the vector paths build on their eight 32-bit lanes (DigitLanes, with
// equal, swapQuads, swapPairs, swapNeighbours and firstLane, which the path
// defines first, or takes from Halves.h). Included by those paths'
// primitives inside their namespace: no include guard.

// The lanes' bits set once at least, and twice at least.
void foldDigits(DigitLanes x, std::uint32_t& once, std::uint32_t& twice) {
  // Neighbours folded together in ever narrower steps: 4 lanes apart, 2, 1.
  DigitLanes o = x, t = DigitLanes{};
  DigitLanes y = swapQuads(o);
  t = t | swapQuads(t) | (o & y);
  o |= y;
  y = swapPairs(o);
  t = t | swapPairs(t) | (o & y);
  o |= y;
  y = swapNeighbours(o);
  t = t | swapNeighbours(t) | (o & y);
  o |= y;
  once = firstLane(o);
  twice = firstLane(t);
}
