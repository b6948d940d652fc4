// The enumeration's lanes of the paths whose vectors are 128 bits wide, and
// of the avx2 path: 128-bit vectors of eight 16-bit lanes. Included by
// those paths' primitives inside their namespace, which define anyCellSet:
// no include guard.

// Enumeration: 32 lanes, in four parts of eight (four of 128 bits measured
// faster than two of 256 with AVX2). A board of up to 32 open cells of a
// grid with many solutions costs less to enumerate than to propagate and
// branch on.
constexpr int kCellLanes = 32;
constexpr int kEnumerated = 32;
typedef std::uint16_t CellPart __attribute__((vector_size(16)));
constexpr int kPartCells = sizeof(CellPart) / 2;

// Lane j all ones where bit j of bits is set, else 0.
CellPart cellsWhere(std::uint32_t bits) {
  const CellPart bitOfLane = {1, 2, 4, 8, 16, 32, 64, 128};
  const CellPart all = CellPart{} + static_cast<std::uint16_t>(bits);
  return reinterpret_cast<CellPart>((all & bitOfLane) != 0);
}
CellPart splatCell(std::uint16_t lane) { return CellPart{} + lane; }
// All ones in the lanes that are 0.
CellPart emptyCells(CellPart x) { return reinterpret_cast<CellPart>(x == 0); }
// Lane i of the parts, lane j of part p being lane kPartCells * p + j.
std::uint32_t cellAt(const CellPart* parts, int i) {
  std::uint16_t lane;
  std::memcpy(&lane, reinterpret_cast<const char*>(parts) + 2 * i, 2);
  return lane;
}
// The parts holding the kCellLanes lanes given, in order.
void setCells(CellPart* parts, const std::uint16_t* lanes) {
  std::memcpy(parts, lanes, 2 * kCellLanes);
}
