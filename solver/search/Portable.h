// The portable path's primitives: plain C++ for any CPU. It narrows one
// digit at a time, and enumerates in 64-bit words of four 16-bit lanes.
// Included inside the path's namespace: no include guard.

// A group of digits narrowed together is one digit, a plain word, whose
// operations Board.h defines.
using DigitLanes = std::uint32_t;

constexpr bool kPopcount = false;
#include "solver/search/Words.h"

// Enumeration: 16 lanes in 64-bit words, lane j of a word at bits 16 * j;
// in words, 16 measured faster than more.
constexpr int kCellLanes = 16;
constexpr int kEnumerated = 16;
typedef std::uint64_t CellPart;
constexpr int kPartCells = 4;
constexpr std::uint64_t kLowOfCells = 0x0001000100010001u;
constexpr std::uint64_t kTopOfCells = kLowOfCells << 15;

// kNibbleCells.lanes[m]: four lanes, lane j all ones where bit j of m is
// set.
struct NibbleCells {
  std::uint64_t lanes[16];
};
constexpr NibbleCells makeNibbleLanes() {
  NibbleCells table{};
  for (int m = 0; m < 16; ++m) {
    for (int j = 0; j < 4; ++j) {
      if (m >> j & 1) table.lanes[m] |= std::uint64_t{0xFFFF} << 16 * j;
    }
  }
  return table;
}
constexpr NibbleCells kNibbleCells = makeNibbleLanes();

CellPart cellsWhere(std::uint32_t bits) {
  return kNibbleCells.lanes[bits & 15];
}
CellPart splatCell(std::uint16_t lane) { return kLowOfCells * lane; }
// The top bit of each lane that is 0, and maybe of others, for a lane 0
// is one whose top bit borrowing sets and that had it clear: exact for
// "some lane", though not for which.
CellPart emptyCells(CellPart x) { return (x - kLowOfCells) & ~x & kTopOfCells; }
bool anyCellSet(CellPart x) { return x != 0; }
std::uint32_t cellAt(const CellPart* parts, int i) {
  return static_cast<std::uint32_t>(parts[i / 4] >> 16 * (i % 4)) & 0xFFFF;
}
void setCells(CellPart* parts, const std::uint16_t* lanes) {
  for (int p = 0; p < kCellLanes / kPartCells; ++p) parts[p] = 0;
  for (int j = 0; j < kCellLanes; ++j)
    parts[j / 4] |= static_cast<std::uint64_t>(lanes[j]) << 16 * (j % 4);
}
