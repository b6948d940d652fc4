// The exact search behind BruteForceSudokuSolver, written once for every
// code path. A path's file (Portable.cpp, Sse2.cpp, Avx2.cpp, Neon.cpp)
// includes it inside the path's namespace, after Shared.h, the pragma for
// its instructions and its primitives: no include guard.
//
// The primitives each path defines (Portable.h, Sse2.h, Avx2.h, Neon.h):
//   Lanes        the digits narrowed together, a 32-bit lane each, with the
//                bit operations, `equal`, `laneMask` and `countLanes`:
//                eight lanes on the vector paths, one plain word on the
//                portable path (a word's are defined here; one digit alone
//                goes through the band tables, which need no countLanes);
//   countBits    the set bits of three band words;
//   bandDigits   the digits of a band's settled cells, a byte each;
//   LanePart     a part of the enumeration's kLanes 16-bit lanes, with
//                partOf, splatLane, zeroLanes, anyLaneSet, laneOf and
//                setLanes; kEnumerated, the most open cells it takes.
//
// Representation: a Board keeps, for each digit and each band of three rows,
// a 27-bit word of the cells where the digit may still stand (cand), the
// cells still open, and what each word looked like when it was last narrowed
// (seen, seenColumns), so that only what changed is looked at again.
//
// Propagation (Board::propagate): per digit and band, the three box-rows
// that hold the digit must form a permutation of rows and boxes, which takes
// out locked candidates and settles hidden singles (narrowBands); the same
// per digit and stack for box-columns (narrowStacks); then naked singles. It
// runs until nothing changes, or a cell or a unit has no digit left. The
// digits go through these steps in groups, a digit a lane of Lanes: on the
// vector paths digits 1 to 8 together and digit 9 as one plain word, on the
// portable path each digit alone.
//
// Searches, all depth-first over copies of the board (the first two finish
// a board with few open cells by enumeration, enumerateOpen, one open cell
// a 16-bit lane of its digits left, each solution written once and handed
// to the caller's SolutionSink; each step of the ordered search returns
// what happened, a Step):
//   AscendingSearch branches on the first open cell in row-major order, so
//                   it meets solutions in ascending order; where it meets
//                   many dead ends, it gives up for
//   Collector       which branches on a most constrained cell and collects
//                   every solution, unordered, for sorting;
//   SmallestFinder  branch and bound on a most constrained cell, cutting
//                   boards that cannot beat the best solution so far;
//   SmallestSearch  the ordered search for a few boards, then branch and
//                   bound on each board it leaves.
//
// Entry points (at the end): allSolutions and smallestSolution, which the
// path's file gives CandidateSearch.cpp as its PathEngine, for
// appendAllSolutions and appendSmallestSolution to call when the path is
// chosen.

namespace {

using search::gridOf;
using search::kBand;
using search::kBandTable;
using search::Key;
using search::kFirstOfRows;
using search::kFirstOfThree;
using search::kFirstTwoBoxes;
using search::kLastBox;
using search::kLowTwoOfThree;
using search::kPeerTable;
using search::kRow;
using search::kTopOfThree;
using search::smaller;

//=============================================================================
// Groups of digits in lanes
//=============================================================================

// A single digit's lane is a plain word; its mask is all ones or 0.
std::uint32_t equal(std::uint32_t a, std::uint32_t b) {
  return a == b ? ~0u : 0u;
}
std::uint32_t laneMask(std::uint32_t mask) { return mask & 1; }

// The digits a group of lanes L holds, and the mask of its lanes.
template <class L>
constexpr int kWidth = sizeof(L) / sizeof(std::uint32_t);
template <class L>
constexpr std::uint32_t kAllLanes = ~(~0u << kWidth<L>);

template <class L>
L splat(std::uint32_t x) {
  return L{} | x;
}
// Whether every lane of x equals the one of y; whether some lane of x is 0;
// whether every one is.
template <class L>
bool same(L x, L y) {
  return laneMask(equal(x, y)) == kAllLanes<L>;
}
template <class L>
bool anyZero(L x) {
  return laneMask(equal(x, splat<L>(0))) != 0;
}
template <class L>
bool allZero(L x) {
  return same(x, splat<L>(0));
}

// Digits d + 1 to d + kWidth<L> of a band's nine words, as lanes; and back.
template <class L>
L digitsOf(const std::uint32_t (&words)[9], int d) {
  L x;
  std::memcpy(&x, words + d, sizeof x);
  return x;
}
template <class L>
void setDigits(std::uint32_t (&words)[9], int d, L x) {
  std::memcpy(words + d, &x, sizeof x);
}

// Calls narrow(L{}, d) for each group of digits the path narrows together,
// digits d + 1 to d + kWidth<L>, in order: groups of Lanes, then the digits
// left over one by one. False as soon as narrow answers false.
template <class Narrow>
bool forEachGroup(Narrow narrow) {
  constexpr int grouped = 9 / kWidth<Lanes> * kWidth<Lanes>;
  for (int d = 0; d < grouped; d += kWidth<Lanes>) {
    if (!narrow(Lanes{}, d)) return false;
  }
  for (int d = grouped; d < 9; ++d) {
    if (!narrow(std::uint32_t{}, d)) return false;
  }
  return true;
}

//=============================================================================
// Band words and their rotations, in each lane
//=============================================================================

// The 9-bit mask of the columns in which a band word has cells.
template <class L>
L columnsOf(L word) {
  return (word | word >> 9 | word >> 18) & kRow;
}
// The cells of a band in the columns of a 9-bit column mask: column c in
// its three rows is bits c, 9 + c and 18 + c.
template <class L>
L spreadColumns(L columns) {
  return columns | columns << 9 | columns << 18;
}
// Rotations of a column mask (bit 9 * b + 3 * t + k: band b, stack t,
// column k of the stack): bit (b, t, k) takes bit (b + 1 mod 3, t, k), or
// bit (b, t, k + 1 mod 3).
template <class L>
L nextBand(L columns) {
  return (columns >> 9 | columns << 18) & kBand;
}
template <class L>
L nextColumn(L columns) {
  return ((columns >> 1) & kLowTwoOfThree) | ((columns << 2) & kTopOfThree);
}
// Box-row (r, s), at bit 9 * r + 3 * s, takes (r, s + 1 mod 3).
template <class L>
L nextBox(L boxRows) {
  return ((boxRows >> 3) & kFirstTwoBoxes) | ((boxRows << 6) & kLastBox);
}

//=============================================================================
// The board and its propagation
//=============================================================================

// The state of a search: which digits may still stand where.
struct Board {
  // Bit k of cand[b][d]: digit d + 1 stands or may still stand in cell
  // 27 * b + k. A cell whose digit is settled keeps only that digit's bit.
  std::uint32_t cand[3][9];
  // Bit k of open[b]: cell 27 * b + k has no settled digit yet.
  std::uint32_t open[3];
  // cand[b][d] as it was when that band was last narrowed: where the two
  // differ, deductions may be left to make.
  std::uint32_t seen[3][9];
  // The columns of each band that held digit d + 1 when its stacks were last
  // narrowed, band b at bits 9 * b + column: unchanged, they tell nothing new.
  std::uint32_t seenColumns[9];

  // Settles digit d + 1 in the open cell (b, bit): no other digit there, and
  // no d + 1 anywhere else in its row, column and box.
  void place(int d, int b, std::uint32_t bit) {
    for (auto& digit : cand[b]) digit &= ~bit;
    const std::uint32_t* peers = kPeerTable.peers[27 * b + lowestBit(bit)];
    for (int k = 0; k < 3; ++k) cand[k][d] &= ~peers[k];
    cand[b][d] |= bit;
    open[b] &= ~bit;
  }

  // Removes the cells in `gone` from digit d + 1's band b.
  void remove(int d, int b, std::uint32_t gone) { cand[b][d] &= ~gone; }

  // Applies every deduction below until none changes anything: per digit
  // and band, the box-row permutations (which take out locked candidates and
  // settle hidden singles in rows and boxes); per digit and stack, the
  // box-column permutations; per cell, naked singles. False when a cell or a
  // digit in some unit has no place left.
  bool propagate();

  // The first open cell in row-major order, as its band and bit; false when
  // every cell is settled.
  bool firstOpen(int& b, std::uint32_t& bit) const {
    for (b = 0; b < 3; ++b) {
      if (open[b] != 0) {
        bit = open[b] & (0u - open[b]);
        return true;
      }
    }
    return false;
  }

  // An open cell with the fewest digits left, to branch on; among cells
  // with two, the one with the most open peers. There must be an open cell.
  void fewestDigits(int& b, std::uint32_t& bit) const;

 private:
  // The deductions for the group of digits d + 1 to d + kWidth<L>, one a
  // lane: in band b, or in the three stacks. False on a contradiction.
  template <class L>
  bool narrowBands(int b, int d);
  template <class L>
  bool narrowStacks(int d);
};

template <class L>
bool Board::narrowBands(int b, int d) {
  // Within a band, a digit stands once in each row and once in each box, so
  // the three box-rows (the 3 cells a row shares with a box) that hold it
  // form a permutation. By bit logic: box-row (r, s) is bit 9r + 3s of
  // `rows`, and lies on a permutation when rows r + 1 and r + 2 hold boxes
  // s + 1 and s + 2, one each, either way round.
  const L w = digitsOf<L>(cand[b], d);
  const L rows = (w | w >> 1 | w >> 2) & kFirstOfThree;
  const L s1 = nextBox(rows), s2 = nextBox(s1);
  const L kept = rows & ((nextBand(s1) & nextBand(nextBand(s2))) |
                         (nextBand(s2) & nextBand(nextBand(s1))));
  if (anyZero(kept)) return false;
  const L now = w & (kept | kept << 1 | kept << 2);
  setDigits(seen[b], d, now);
  // A row left with one open cell: a hidden single. (So is a box left with
  // one cell: the permutations leave its row only that cell.) The narrowing
  // already took the digit out of the rest of its row and box, so settling
  // it only takes the other digits out of the cell and the digit out of its
  // column in the other bands; narrowing again would change nothing.
  L singles = splat<L>(0);
  for (int r = 0; r < 3; ++r) {
    const L row = now & (kRow << 9 * r);
    singles |= equal(row & (row - 1), splat<L>(0)) & row;
  }
  singles &= open[b];
  if (allZero(singles)) {
    setDigits(cand[b], d, now);
    return true;
  }
  std::uint32_t settled, twice;
  countLanes(singles, settled, twice);
  if (twice != 0) return false;  // two digits settle the same cell
  open[b] &= ~settled;
  // Each digit of the group keeps its own singles and loses the others';
  // the digits outside it lose them all.
  setDigits(cand[b], d, now & ~(~singles & settled));
  for (int e = 0; e < 9; ++e) {
    if (e < d || e >= d + kWidth<L>) cand[b][e] &= ~settled;
  }
  const L cells = spreadColumns(columnsOf(singles));
  for (int k = 0; k < 3; ++k) {
    if (k != b) setDigits(cand[k], d, digitsOf<L>(cand[k], d) & ~cells);
  }
  return true;
}

// One digit alone: the same deductions through kBandTable, which measured
// faster on a single word than the bit logic.
template <>
bool Board::narrowBands<std::uint32_t>(int b, int d) {
  const std::uint32_t w = cand[b][d];
  const int boxRows = kBandTable.boxesOfRow[w & kRow] |
                      kBandTable.boxesOfRow[(w >> 9) & kRow] << 3 |
                      kBandTable.boxesOfRow[w >> 18] << 6;
  const int kept = kBandTable.onPermutation[boxRows];
  if (kept == 0) return false;
  const std::uint32_t now = w & kBandTable.cellsOf[kept];
  cand[b][d] = seen[b][d] = now;
  // Hidden singles, as above.
  std::uint32_t singles = 0;
  for (int r = 0; r < 3; ++r) {
    const std::uint32_t row = now & (kRow << 9 * r);
    singles |= (row & (row - 1)) == 0 ? row : 0;
  }
  singles &= open[b];
  if (singles == 0) return true;
  open[b] &= ~singles;
  for (auto& digit : cand[b]) digit &= ~singles;
  cand[b][d] = now;
  const std::uint32_t columns = spreadColumns(columnsOf(singles));
  for (int k = 0; k < 3; ++k) {
    if (k != b) cand[k][d] &= ~columns;
  }
  return true;
}

template <class L>
bool Board::narrowStacks(int d) {
  // The columns of each band that hold the digit: bit 9 * b + 3 * t + k is
  // column 3 * t + k of band b. Per stack t, bits (b, k) form a 3x3 matrix of
  // box-columns, whose permutations the digit must follow.
  const L words[3] = {digitsOf<L>(cand[0], d), digitsOf<L>(cand[1], d),
                      digitsOf<L>(cand[2], d)};
  const L all = columnsOf(words[0]) | columnsOf(words[1]) << 9 |
                columnsOf(words[2]) << 18;
  if (same(all, digitsOf<L>(seenColumns, d))) return true;
  // A box-column lies on a permutation when the other two bands hold the
  // other two columns of the stack, one each, either way round.
  const L c1 = nextColumn(all), c2 = nextColumn(c1);
  const L kept = all & ((nextBand(c1) & nextBand(nextBand(c2))) |
                        (nextBand(c2) & nextBand(nextBand(c1))));
  // Each band keeps a column in each stack (bit 3j of the 3-bit groups'
  // OR), unless a stack has no permutation left.
  const L groups = (kept | kept >> 1 | kept >> 2) & kFirstOfThree;
  if (!same(groups, splat<L>(kFirstOfThree))) return false;
  setDigits(seenColumns, d, kept);
  const L dropped = all & ~kept;
  if (allZero(dropped)) return true;
  for (int b = 0; b < 3; ++b) {
    setDigits(cand[b], d, words[b] & ~spreadColumns((dropped >> 9 * b) & kRow));
  }
  return true;
}

void Board::fewestDigits(int& b, std::uint32_t& bit) const {
  // Bit-sliced digit counts per cell: at least one, two, three digits left;
  // cells with exactly two are the pairs.
  std::uint32_t pairs[3];
  for (int band = 0; band < 3; ++band) {
    std::uint32_t one = 0, two = 0, three = 0;
    for (const std::uint32_t digit : cand[band]) {
      three |= two & digit;
      two |= one & digit;
      one |= digit;
    }
    pairs[band] = open[band] & two & ~three;
  }
  // Of the pairs, the one with the most open peers: settling it tells most.
  int mostPeers = -1;
  for (int band = 0; band < 3; ++band) {
    for (std::uint32_t cells = pairs[band]; cells != 0; cells &= cells - 1) {
      const int k = lowestBit(cells);
      const std::uint32_t* peers = kPeerTable.peers[27 * band + k];
      const std::uint32_t openPeerCells[3] = {
          peers[0] & open[0], peers[1] & open[1], peers[2] & open[2]};
      const int openPeers = countBits(openPeerCells);
      if (openPeers > mostPeers) {
        mostPeers = openPeers;
        b = band;
        bit = 1u << k;
      }
    }
  }
  if (mostPeers >= 0) return;
  int fewest = 10;
  for (int band = 0; band < 3; ++band) {
    for (std::uint32_t cells = open[band]; cells != 0; cells &= cells - 1) {
      const std::uint32_t cell = cells & (0u - cells);
      int count = 0;
      for (const std::uint32_t digit : cand[band]) count += (digit & cell) != 0;
      if (count < fewest) {
        fewest = count;
        b = band;
        bit = cell;
      }
    }
  }
}

bool Board::propagate() {
  for (;;) {
    // Each group whose words changed since they were last narrowed is
    // narrowed in the bands that changed, then in its stacks.
    bool narrowed = false;
    const bool consistent = forEachGroup([this, &narrowed](auto lanes, int d) {
      using L = decltype(lanes);
      bool changed = false;
      for (int b = 0; b < 3; ++b) {
        if (same(digitsOf<L>(cand[b], d), digitsOf<L>(seen[b], d))) continue;
        changed = true;
        if (!narrowBands<L>(b, d)) return false;
      }
      narrowed = narrowed || changed;
      return !changed || narrowStacks<L>(d);
    });
    if (!consistent) return false;
    if (narrowed) continue;

    // Naked singles: bit-sliced digit counts per cell, `once` for at least
    // one digit left, `twice` for at least two.
    bool placed = false;
    for (int b = 0; b < 3; ++b) {
      if (open[b] == 0) continue;
      std::uint32_t once = 0, twice = 0;
      for (const std::uint32_t digit : cand[b]) {
        twice |= once & digit;
        once |= digit;
      }
      if ((open[b] & ~once) != 0) return false;
      const std::uint32_t singles = open[b] & ~twice;
      if (singles == 0) continue;
      // A single's cell holds no other digit: settling it takes only its
      // digit out of its peers.
      open[b] &= ~singles;
      placed = true;
      for (int d = 0; d < 9; ++d) {
        for (std::uint32_t cells = cand[b][d] & singles; cells != 0;
             cells &= cells - 1) {
          const int k = lowestBit(cells);
          // Gone when a single settled before it is its peer.
          if ((cand[b][d] & (1u << k)) == 0) return false;
          const std::uint32_t* peers = kPeerTable.peers[27 * b + k];
          for (int band = 0; band < 3; ++band) cand[band][d] &= ~peers[band];
        }
      }
    }
    if (!placed) return true;
  }
}

//=============================================================================
// Setting up a board, reading out a solution
//=============================================================================

// Sets up the board for grid's givens; false when two of them clash or a
// cell holds anything but 0..9.
bool setUp(const Grid& grid, Board& board) {
  // Per digit, the cells that hold it and the cells that see one of them.
  std::uint32_t givens[9][3] = {}, seenBy[9][3] = {};
  std::uint32_t given[3] = {};  // cells holding any digit
  for (int cell = 0; cell < 81; ++cell) {
    const int value = grid[cell];
    if (value == 0) continue;
    if (value < 0 || value > 9) return false;
    const int b = cell / 27;
    givens[value - 1][b] |= 1u << (cell % 27);
    given[b] |= 1u << (cell % 27);
    const std::uint32_t* peers = kPeerTable.peers[cell];
    for (int k = 0; k < 3; ++k) seenBy[value - 1][k] |= peers[k];
  }
  for (int b = 0; b < 3; ++b) {
    board.open[b] = kBand & ~given[b];
    for (int d = 0; d < 9; ++d) {
      // Two givens of a digit that see each other clash.
      if ((givens[d][b] & seenBy[d][b]) != 0) return false;
      board.cand[b][d] = (board.open[b] & ~seenBy[d][b]) | givens[d][b];
      board.seen[b][d] = 0;
    }
  }
  for (auto& columns : board.seenColumns) columns = ~0u;  // never a real mask
  return true;
}

// The digits of a settled board. Propagation settles a cell only where no
// peer holds its digit, so a settled board holds each digit once in each
// row. Of an open board, the digits of its settled cells, and something in
// its open ones.
Key keyOf(const Board& board) {
  Key key;
  for (int b = 0; b < 3; ++b)
    bandDigits(board.cand[b], board.open[b], key.data() + 27 * b);
  return key;
}

//=============================================================================
// The searches
//=============================================================================

// The open cells of an enumeration in kLanes 16-bit lanes, open cell i in
// lane i: bit d of a lane, digit d + 1 may still go there, split into the
// path's parts.
//
// The ordered search finishes boards with at most kEnumerated open cells by
// enumeration. The unordered search, which meets grids with few solutions
// and many dead ends, enumerates boards of at most kCollectorEnumerated, as
// propagation prunes them better.
constexpr int kCollectorEnumerated = 16;
static_assert(kCollectorEnumerated <= kEnumerated && kEnumerated <= kLanes);
constexpr int kParts = kLanes / kPartLanes;

struct CellLanes {
  LanePart part[kParts];
};

// Lane j all ones where bit j of bits is set, else 0.
CellLanes lanesOf(std::uint32_t bits) {
  CellLanes x;
  for (int p = 0; p < kParts; ++p) x.part[p] = partOf(bits >> kPartLanes * p);
  return x;
}
// to = cells without digit bit in the lanes where peers is all ones.
void withoutDigit(CellLanes& to, const CellLanes& cells, const CellLanes& peers,
                  std::uint16_t bit) {
  const LanePart bits = splatLane(bit);
  for (int p = 0; p < kParts; ++p)
    to.part[p] = cells.part[p] & ~(peers.part[p] & bits);
}
// Whether some lane has no digit left.
bool anyCellEmpty(const CellLanes& cells) {
  LanePart empty = zeroLanes(cells.part[0]);
  for (int p = 1; p < kParts; ++p) empty |= zeroLanes(cells.part[p]);
  return anyLaneSet(empty);
}
// Lane i of cells.
std::uint32_t laneOf(const CellLanes& cells, int i) {
  return laneOf(cells.part, i);
}
// The lanes given, in order.
CellLanes fromLanes(const std::uint16_t (&lanes)[kLanes]) {
  CellLanes x;
  setLanes(x.part, lanes);
  return x;
}

// Calls found(grid) for every solution of a propagated board with n open
// cells, 0 < n <= kEnumerated, in ascending order, grid holding it; stops
// when found answers false, and answers whether it ran to the end.
// Propagation leaves no settled digit among its peers' candidates, so each
// open cell in turn, in row-major order, need only take a digit left to it
// that no earlier open peer took: placing one takes it out of the lanes of
// the later open peers with one AND-NOT, and a lane left empty cuts the
// branch at once.
template <class Found>
bool enumerateOpen(const Board& board, int n, Found found) {
  assert(n > 0 && n <= kEnumerated);
  // The settled cells' digits; each open cell's is written as it is tried.
  Grid grid = gridOf(keyOf(board));
  int cells[kEnumerated];
  // Lane i: the digits open cell i may take. Lanes past n hold every
  // digit, so that they never look empty. Per row, column and box, its
  // open cells.
  std::uint16_t digits[kLanes];
  std::uint32_t rows[9] = {}, columns[9] = {}, boxes[9] = {};
  int i = 0;
  for (int b = 0; b < 3; ++b) {
    for (std::uint32_t bits = board.open[b]; bits != 0; bits &= bits - 1) {
      const int k = lowestBit(bits);
      const int cell = 27 * b + k;  // band b's bit k is cell 27 * b + k
      cells[i] = cell;
      std::uint32_t lane = 0;
      for (int d = 0; d < 9; ++d) lane |= (board.cand[b][d] >> k & 1) << d;
      digits[i] = static_cast<std::uint16_t>(lane);
      const std::uint32_t me = 1u << i;
      rows[cell / 9] |= me;
      columns[cell % 9] |= me;
      boxes[cell / 27 * 3 + cell % 9 / 3] |= me;
      ++i;
    }
  }
  for (; i < kLanes; ++i) digits[i] = 0xFFFF;
  const CellLanes start = fromLanes(digits);
  // later[i]: the lanes of open cell i's later open peers.
  CellLanes later[kEnumerated];
  for (i = 0; i < n; ++i) {
    const int cell = cells[i];
    const std::uint32_t peers = rows[cell / 9] | columns[cell % 9] |
                                boxes[cell / 27 * 3 + cell % 9 / 3];
    later[i] = lanesOf(peers & ~((2u << i) - 1));
  }
  // Depth-first, open cell i at level i: the lanes with the cells before it
  // placed, and the digits it has yet to try.
  CellLanes level[kEnumerated];
  std::uint32_t untried[kEnumerated];
  i = 0;
  level[0] = start;
  untried[0] = laneOf(start, 0);
  for (;;) {
    if (untried[i] == 0) {
      if (i == 0) return true;
      --i;
      continue;
    }
    const int d = lowestBit(untried[i]);
    untried[i] &= untried[i] - 1;
    grid[cells[i]] = d + 1;
    if (i + 1 == n) {
      if (!found(grid)) return false;
      continue;
    }
    // Written in place, part by part: a copy of the whole would read what
    // was just stored in parts, which stalls.
    CellLanes& next = level[i + 1];
    withoutDigit(next, level[i], later[i], static_cast<std::uint16_t>(1u << d));
    if (anyCellEmpty(next)) continue;
    ++i;
    untried[i] = laneOf(next, i);
  }
}

// Calls visit(child) for each digit left in the open cell (b, bit), in
// ascending order, with child a copy of board where that digit is settled;
// the last digit reuses board itself. Stops when visit answers false, and
// answers whether it ran to the end.
template <class Visit>
bool forEachDigit(Board& board, int b, std::uint32_t bit, Visit visit) {
  std::uint32_t digits = 0;  // bit d: digit d + 1 is left in the cell
  for (int d = 0; d < 9; ++d)
    digits |= static_cast<std::uint32_t>((board.cand[b][d] & bit) != 0) << d;
  while (digits != 0) {
    const int d = lowestBit(digits);
    digits &= digits - 1;
    if (digits == 0) {
      board.place(d, b, bit);
      return visit(board);
    }
    Board child = board;
    child.place(d, b, bit);
    if (!visit(child)) return false;
  }
  return true;
}

// Depth-first search that branches on a cell with the fewest digits left:
// far fewer dead ends than row-major order, but solutions come unordered.
// Collects at most `room` of them into keys.
class Collector {
 public:
  Collector(std::vector<Key>& keys, std::size_t room)
      : keys(keys), room(room) {}

  // Collects every solution under board; false when there are more than
  // room. Throws std::bad_alloc when memory runs out.
  bool visit(Board& board) {
    if (!board.propagate()) return true;
    int b;
    std::uint32_t bit;
    if (!board.firstOpen(b, bit)) return keep(keyOf(board));
    const int open = countBits(board.open);
    if (open <= kCollectorEnumerated)
      return enumerateOpen(board, open, [this](const Grid& grid) {
        Key key;
        std::copy(grid.begin(), grid.end(), key.begin());
        return keep(key);
      });
    board.fewestDigits(b, bit);
    return forEachDigit(board, b, bit,
                        [this](Board& child) { return visit(child); });
  }

 private:
  bool keep(const Key& key) {
    if (keys.size() >= room) return false;
    keys.push_back(key);
    return true;
  }

  std::vector<Key>& keys;
  const std::size_t room;
};

// What a step of the ordered search says to do next, as a value (as
// MiniSat's search() answers l_Undef for "gave up").
enum class Step {
  kGoOn,         // carry on with the next board
  kGiveUp,       // too many dead ends, or too many solutions to sort
  kFull,         // the sink is full
  kOutOfMemory,  // the sink ran out of memory
};

Step stepOf(Taken taken) {
  switch (taken) {
    case Taken::kTaken:
      return Step::kGoOn;
    case Taken::kFull:
      return Step::kFull;
    case Taken::kOutOfMemory:
      break;
  }
  return Step::kOutOfMemory;
}

End endOf(Step step) {
  switch (step) {
    case Step::kFull:
      return End::kStoreFull;
    case Step::kOutOfMemory:
      return End::kOutOfMemory;
    case Step::kGoOn:
    case Step::kGiveUp:
      break;
  }
  return End::kDone;
}

// Every solution in ascending order. Branches on the first open cell in
// row-major order, so that every cell before it is settled and the boards
// below it come in ascending order: no sorting, and the sink can stop it at
// any solution. That pays on grids with many solutions, where few branches
// die; on the others, the Collector's choice of cell meets far fewer dead
// ends. So the search gives up once dead ends outnumber half of the
// solutions, and the Collector searches from the start, its solutions
// sorted; if they do not fit, or memory runs out, the ordered search runs
// to the end after all. Solutions go straight to the sink; giving up drops
// them there.
class AscendingSearch {
 public:
  explicit AscendingSearch(SolutionSink& sink) : sink(sink) {}

  // Hands every solution of the propagated board start to the sink, until
  // it refuses one.
  End run(const Board& start) {
    const std::size_t before = sink.size();
    Board board = start;
    Step step = visit(board);
    if (step == Step::kGiveUp) {
      sink.dropFrom(before);
      step = collectSorted(start);
      if (step == Step::kGiveUp) {
        mayGiveUp = false;
        board = start;
        step = visit(board);
      }
    }
    return endOf(step);
  }

 private:
  // Hands on every solution under board.
  Step visit(Board& board) {
    // A board with at most 16 open cells is enumerated without propagating
    // first: placing a digit already took it out of the cell's peers, which
    // is all the enumeration needs, and its dead ends cost less than
    // propagation. Boards of up to kEnumerated are enumerated once the
    // search has met more solutions than dead ends: on a grid with few
    // solutions, propagating them prunes far more.
    int open = countBits(board.open);
    if (open > kCollectorEnumerated || open == 0) {
      if (!board.propagate()) return deadEnd();
      open = countBits(board.open);
    }
    int b;
    std::uint32_t bit;
    if (!board.firstOpen(b, bit)) return keep(gridOf(keyOf(board)));
    Step step = Step::kGoOn;
    if (open <= kCollectorEnumerated ||
        (open <= kEnumerated && found > deadEnds)) {
      const std::size_t foundBefore = found;
      enumerateOpen(board, open, [this, &step](const Grid& grid) {
        step = keep(grid);
        return step == Step::kGoOn;
      });
      if (step != Step::kGoOn || found != foundBefore) return step;
      return deadEnd();
    }
    forEachDigit(board, b, bit, [this, &step](Board& child) {
      step = visit(child);
      return step == Step::kGoOn;
    });
    return step;
  }

  // Counts a board without solutions.
  Step deadEnd() {
    ++deadEnds;
    return mayGiveUp && deadEnds > found / 2 ? Step::kGiveUp : Step::kGoOn;
  }

  // Collects, sorts and hands on the solutions under board, and says how
  // that ended; kGiveUp, with nothing handed on, when there are more than
  // the sink has room for, or memory for collecting runs out (the one place
  // where the search's own memory may).
  Step collectSorted(const Board& board) {
    std::vector<Key> keys;
    std::vector<const Key*> order;
    try {
      Collector collector(keys, sink.room());
      Board start = board;
      if (!collector.visit(start)) return Step::kGiveUp;
      order.reserve(keys.size());
      for (const Key& key : keys) order.push_back(&key);
    } catch (const std::bad_alloc&) {
      return Step::kGiveUp;
    }
    // Pointers are sorted, as moving 81-byte keys around would cost more.
    std::sort(order.begin(), order.end(),
              [](const Key* x, const Key* y) { return smaller(*x, *y); });
    for (const Key* key : order) {
      const Step step = keep(gridOf(*key));
      if (step != Step::kGoOn) return step;
    }
    return Step::kGoOn;
  }

  // Hands grid to the sink.
  Step keep(const Grid& grid) {
    ++found;
    return stepOf(sink.take(grid));
  }

  SolutionSink& sink;
  std::size_t deadEnds = 0, found = 0;
  bool mayGiveUp = true;  // whether visit may give up
};

// Branch and bound for the smallest solution: branches on a cell with the
// fewest digits left and, once a solution is known, cuts every board whose
// solutions all compare greater or equal.
class SmallestFinder {
 public:
  void visit(Board& board) {
    for (;;) {
      if (!board.propagate()) return;
      if (!found) break;
      const Bound bound = compareWithBest(board);
      if (bound == Bound::kCut) return;
      if (bound == Bound::kKeep) break;
    }
    int b;
    std::uint32_t bit;
    if (!board.firstOpen(b, bit)) {
      best = board;
      found = true;
      return;
    }
    board.fewestDigits(b, bit);
    forEachDigit(board, b, bit, [this](Board& child) {
      visit(child);
      return true;
    });
  }

  bool found = false;
  Board best;  // the smallest solution so far, when found

 private:
  enum class Bound {
    kCut,    // no solution of the board is smaller than best
    kKeep,   // the board may hold a smaller one
    kAgain,  // digits were removed that leave a single: propagate again
  };

  // Finds the first cell, in row-major order, that is not settled to best's
  // digit. Every solution of the board agrees with best before it, so only
  // digits below best's there can lead to a smaller solution, with best's
  // own digit still possible when the cell is open; larger digits go.
  Bound compareWithBest(Board& board) const {
    for (int b = 0; b < 3; ++b) {
      std::uint32_t same = 0;
      for (int d = 0; d < 9; ++d) same |= board.cand[b][d] & best.cand[b][d];
      same &= ~board.open[b];
      if (same == kBand) continue;
      const std::uint32_t bit = ~same & kBand & (0u - (~same & kBand));
      int bestDigit = 0;
      while ((best.cand[b][bestDigit] & bit) == 0) ++bestDigit;
      bool below = false;
      for (int d = 0; d < bestDigit; ++d)
        below = below || (board.cand[b][d] & bit) != 0;
      if ((board.open[b] & bit) == 0) return below ? Bound::kKeep : Bound::kCut;
      for (int d = bestDigit + 1; d < 9; ++d) board.remove(d, b, bit);
      if (below) return Bound::kKeep;
      return (board.cand[b][bestDigit] & bit) != 0 ? Bound::kAgain
                                                   : Bound::kCut;
    }
    return Bound::kCut;  // the board is best itself
  }
};

// The smallest solution: the row-major ordered search for its first
// `budget` boards, which meets the smallest solution first and quickly when
// the puzzle has many; then branch and bound on each board it has left, in
// the order the ordered search would have taken them. The first of those
// with a solution holds the smallest, so no board is searched twice.
class SmallestSearch {
 public:
  explicit SmallestSearch(std::size_t budget) : budget(budget) {}

  // Searches under board; true once the smallest solution is in best.
  bool visit(Board& board) {
    if (budget == 0) {
      SmallestFinder finder;
      finder.visit(board);
      if (finder.found) best = finder.best;
      return finder.found;
    }
    --budget;
    if (!board.propagate()) return false;
    int b;
    std::uint32_t bit;
    if (!board.firstOpen(b, bit)) {
      best = board;
      return true;
    }
    return !forEachDigit(board, b, bit,
                         [this](Board& child) { return !visit(child); });
  }

  Board best;  // the smallest solution, once visit answered true

 private:
  std::size_t budget;
};

//=============================================================================
// Entry points
//=============================================================================

// Every solution, smallest first.
// Before: any grid; one with a cell outside 0..9 has no solution. After:
// the solutions were handed to sink in ascending order until it refused one.
End allSolutions(const Grid& grid, SolutionSink& sink) {
  Board board;
  if (!setUp(grid, board) || !board.propagate()) return End::kDone;
  AscendingSearch search(sink);
  return search.run(board);
}

// The smallest solution.
// Before: as above, any grid. After: the smallest solution, if there is
// one, was handed to sink.
End smallestSolution(const Grid& grid, SolutionSink& sink,
                     std::size_t orderedBudget) {
  Board board;
  // Both searches start from the givens' consequences, drawn once.
  if (!setUp(grid, board) || !board.propagate()) return End::kDone;
  SmallestSearch search(orderedBudget);
  if (!search.visit(board)) return End::kDone;
  return endOf(stepOf(sink.take(gridOf(keyOf(search.best)))));
}

}  // namespace
