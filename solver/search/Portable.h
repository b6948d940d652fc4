// The portable path's primitives: plain C++ for any CPU. It narrows one
// digit at a time, and enumerates in 64-bit words of four 16-bit lanes.
// Included inside the path's namespace: no include guard.

#include "solver/search/Words.h"

// A group of digits narrowed together is one digit, a plain word, whose
// operations Engine.h defines.
using Lanes = std::uint32_t;

int countBits(const std::uint32_t (&words)[3]) {
  return countBitsByShifts(words);
}

void bandDigits(const std::uint32_t (&words)[9], std::uint32_t open,
                std::uint8_t* out) {
  bandDigitsByBits(words, open, out);
}

// Enumeration: 16 lanes in 64-bit words, lane j of a word at bits 16 * j;
// in words, 16 measured faster than more.
constexpr int kLanes = 16;
constexpr int kEnumerated = 16;
typedef std::uint64_t LanePart;
constexpr int kPartLanes = 4;
constexpr std::uint64_t kLowOfLanes = 0x0001000100010001u;
constexpr std::uint64_t kTopOfLanes = kLowOfLanes << 15;

// kNibbleLanes.lanes[m]: four lanes, lane j all ones where bit j of m is
// set.
struct NibbleLanes {
  std::uint64_t lanes[16];
};
constexpr NibbleLanes makeNibbleLanes() {
  NibbleLanes table{};
  for (int m = 0; m < 16; ++m) {
    for (int j = 0; j < 4; ++j) {
      if (m >> j & 1) table.lanes[m] |= std::uint64_t{0xFFFF} << 16 * j;
    }
  }
  return table;
}
constexpr NibbleLanes kNibbleLanes = makeNibbleLanes();

LanePart partOf(std::uint32_t bits) { return kNibbleLanes.lanes[bits & 15]; }
LanePart splatLane(std::uint16_t lane) { return kLowOfLanes * lane; }
// The top bit of each lane that is 0, and maybe of others, for a lane 0
// is one whose top bit borrowing sets and that had it clear: exact for
// "some lane", though not for which.
LanePart zeroLanes(LanePart x) { return (x - kLowOfLanes) & ~x & kTopOfLanes; }
bool anyLaneSet(LanePart x) { return x != 0; }
std::uint32_t laneOf(const LanePart* parts, int i) {
  return static_cast<std::uint32_t>(parts[i / 4] >> 16 * (i % 4)) & 0xFFFF;
}
void setLanes(LanePart* parts, const std::uint16_t* lanes) {
  for (int p = 0; p < kLanes / kPartLanes; ++p) parts[p] = 0;
  for (int j = 0; j < kLanes; ++j)
    parts[j / 4] |= static_cast<std::uint64_t>(lanes[j]) << 16 * (j % 4);
}
