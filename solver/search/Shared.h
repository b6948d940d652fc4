// What every code path of the search shares: the headers its engine uses,
// the layout of a band and its named masks, the tables over the cells, and
// what each path's build of the engine gives the caller. A path's own file
// includes this, then its instructions' pragma, then in its namespace its
// primitives, Board.h and Search.h. Everything here is included before that
// pragma: compiled for any CPU of the build's target, whichever path uses
// it.
#pragma once

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "solver/CandidateSearch.h"

#if defined(__x86_64__) && defined(__GNUC__)
#define SUDOKU_HAVE_X86_PATHS 1
#include <immintrin.h>
#else
#define SUDOKU_HAVE_X86_PATHS 0
#endif
#if defined(__aarch64__) && defined(__GNUC__)
#define SUDOKU_HAVE_NEON_PATH 1
#else
#define SUDOKU_HAVE_NEON_PATH 0
#endif

// The engine's functions are internal, so that vector arguments and results
// passed otherwise on some CPUs than on others (the compilers' note) do not
// matter.
#if defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace candidate_search {

// A path's build of the engine: Search.h's two entry points.
struct PathEngine {
  End (*allSolutions)(const Grid& grid, SolutionSink& sink);
  End (*smallestSolution)(const Grid& grid, SolutionSink& sink,
                          std::size_t orderedBudget);
};

// Each path's build, defined by the path's file where this build has it.
extern const PathEngine kPortableEngine;
extern const PathEngine kSse2Engine;
extern const PathEngine kAvx2Engine;
extern const PathEngine kAvx512Engine;
extern const PathEngine kNeonEngine;

namespace search {

// Cell i lies in band i / 27 (rows 3b to 3b + 2) at bit i % 27 of the band's
// word, that is bit 9 * (row % 3) + col.
constexpr std::uint32_t kBand = (1u << 27) - 1;
constexpr std::uint32_t kRow = 0x1FF;  // top row of a band; << 9 * r
// The first cell of each row of a band: times a 9-bit column mask, that
// mask in all three rows.
constexpr std::uint32_t kFirstOfRows = 1u | 1u << 9 | 1u << 18;
// A band word read as nine groups of three bits (the box-rows of a band, or
// the box-columns of a stack): the lowest bit of each group, the top bit,
// and the two low bits.
constexpr std::uint32_t kFirstOfThree = kFirstOfRows * 0x49;  // 0x1249249
constexpr std::uint32_t kTopOfThree = kFirstOfThree << 2;
constexpr std::uint32_t kLowTwoOfThree = kFirstOfThree * 3;
// A band's box-rows as the first bits of those groups, box-row (row r, box
// s) at bit 9 * r + 3 * s: those of the first two boxes, and of the last.
constexpr std::uint32_t kFirstTwoBoxes = kFirstOfRows * 0x9;
constexpr std::uint32_t kLastBox = kFirstOfRows << 6;

struct PeerTable {
  // peers[i][b]: the cells of band b that share a row, column or box with
  // cell i, i itself excluded.
  std::uint32_t peers[81][3];
};

constexpr PeerTable makePeerTable() {
  PeerTable table{};
  for (int i = 0; i < 81; ++i) {
    for (int j = 0; j < 81; ++j) {
      const bool peer =
          i != j && (i / 9 == j / 9 || i % 9 == j % 9 ||
                     (i / 27 == j / 27 && i % 9 / 3 == j % 9 / 3));
      if (peer) table.peers[i][j / 27] |= 1u << (j % 27);
    }
  }
  return table;
}

inline constexpr PeerTable kPeerTable = makePeerTable();

struct UnitTable {
  // units[i]: the row, column and box of cell i, as units 0-8, 9-17 and
  // 18-26.
  std::uint8_t units[81][3];
};

constexpr UnitTable makeUnitTable() {
  UnitTable table{};
  for (int i = 0; i < 81; ++i) {
    table.units[i][0] = static_cast<std::uint8_t>(i / 9);
    table.units[i][1] = static_cast<std::uint8_t>(9 + i % 9);
    table.units[i][2] = static_cast<std::uint8_t>(18 + i / 27 * 3 + i % 9 / 3);
  }
  return table;
}

inline constexpr UnitTable kUnitTable = makeUnitTable();

// Within a band, one digit stands once in each row and once in each box, so
// the three box-rows (the 3 cells a row shares with a box) that hold it form
// a permutation. A band's 9 box-rows are bits 3 * r + s (row r, box s) of a
// box-row mask.
struct BandTable {
  // Bits 0..2: the boxes in which a 9-cell row word has cells.
  std::uint8_t boxesOfRow[512];
  // The box-rows that lie on some permutation within a box-row mask; 0 when
  // none does, so the digit cannot be placed in the band.
  std::uint16_t onPermutation[512];
  // The cells of the box-rows in a box-row mask.
  std::uint32_t cellsOf[512];
};

constexpr BandTable makeBandTable() {
  BandTable table{};
  constexpr int kPermutations[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2},
                                       {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
  for (int mask = 0; mask < 512; ++mask) {
    for (int s = 0; s < 3; ++s) {
      if ((mask >> (3 * s)) & 7) table.boxesOfRow[mask] |= 1 << s;
    }
    for (const auto& boxOfRow : kPermutations) {
      int used = 0;
      for (int r = 0; r < 3; ++r) used |= 1 << (3 * r + boxOfRow[r]);
      if ((mask & used) == used) table.onPermutation[mask] |= used;
    }
    for (int m = 0; m < 9; ++m) {
      if (mask & (1 << m))
        table.cellsOf[mask] |= 7u << (9 * (m / 3) + 3 * (m % 3));
    }
  }
  return table;
}

inline constexpr BandTable kBandTable = makeBandTable();

// A digit stands once in each row, column and box of the grid, so the nine
// cells it takes in the end lie three in each band, one in each row and box
// of the band. The three take one column in each stack: 27 ways, way
// c0 + 3 * c1 + 9 * c2 for column c_t of stack t (0 to 2 within the stack).
// Over the three bands, each stack's three columns go one to each band.
struct PlacementTable {
  // Bit i of inStack[t][columns]: way i takes one of the columns of stack t
  // in the 3-bit mask `columns`.
  std::uint32_t inStack[3][8];
  // Bit j of apart[i]: way j takes other columns than way i in every stack.
  std::uint32_t apart[27];
  // For way j apart from way i, the way that takes the columns they leave.
  std::uint8_t rest[27][27];
};

constexpr PlacementTable makePlacementTable() {
  PlacementTable table{};
  for (int i = 0; i < 27; ++i) {
    const int c[3] = {i % 3, i / 3 % 3, i / 9};
    for (int t = 0; t < 3; ++t) {
      for (int columns = 0; columns < 8; ++columns) {
        if ((columns >> c[t]) & 1) table.inStack[t][columns] |= 1u << i;
      }
    }
    for (int j = 0; j < 27; ++j) {
      const int e[3] = {j % 3, j / 3 % 3, j / 9};
      if (c[0] == e[0] || c[1] == e[1] || c[2] == e[2]) continue;
      table.apart[i] |= 1u << j;
      table.rest[i][j] = static_cast<std::uint8_t>(
          (3 - c[0] - e[0]) + 3 * (3 - c[1] - e[1]) + 9 * (3 - c[2] - e[2]));
    }
  }
  return table;
}

inline constexpr PlacementTable kPlacementTable = makePlacementTable();

// A settled grid as 81 digits, row-major: in this order of bytes, comparing
// keys compares grids as 81-digit numbers.
using Key = std::array<std::uint8_t, 81>;

// Whether grid a is smaller than grid b: the first of their 8-byte words
// that differ decides, read most significant byte first.
inline bool smaller(const Key& a, const Key& b) {
  for (int at = 0; at < 80; at += 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a.data() + at, 8);
    std::memcpy(&y, b.data() + at, 8);
    if (x != y) return __builtin_bswap64(x) < __builtin_bswap64(y);
  }
  return a[80] < b[80];
}

// The grid of key.
inline Grid gridOf(const Key& key) {
  Grid grid;
  std::copy(key.begin(), key.end(), grid.begin());
  return grid;
}

}  // namespace search
}  // namespace candidate_search
