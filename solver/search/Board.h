// The board of the exact search behind BruteForceSudokuSolver, and its
// propagation, written once for every code path. A path's file
// (Portable.cpp, Sse2.cpp, Avx2.cpp, Avx512.cpp, Neon.cpp) includes it
// inside the path's namespace, after Shared.h, the pragma for its
// instructions and its primitives, and then Search.h: no include guard.
//
// The primitives each path defines (Portable.h, Sse2.h, Avx2.h, Avx512.h,
// Neon.h):
//   DigitLanes   the digits narrowed together, a 32-bit lane each, with the
//                bit operations, `equal`, `digitMask` and `foldDigits`:
//                sixteen lanes on the avx512 path (all nine digits, 0 in
//                the lanes past them), eight on the other vector paths,
//                one plain word on the portable path (a word's are defined
//                here; one digit alone goes through the band tables, which
//                need no foldDigits); digitMask reads what `equal` answers
//                (lanes of all ones or 0, or a mask register), and `&` with
//                lanes keeps the lanes it marks;
//   kPopcount    whether the path has a popcount instruction, for
//                countBits (Words.h), the set bits of three band words;
//   bandDigits   the digits of a band's settled cells, a byte each, where
//                the path has a faster way than Words.h's;
//   mostTellingPair  the cell with two digits left to branch on, where the
//                path has a faster way than this file's, which weighs the
//                pairs one by one;
//   CellPart     a part of the enumeration's kCellLanes 16-bit lanes, one
//                open cell each, with cellsWhere, splatCell, emptyCells
//                (whose answers `|=` combines and anyCellSet reads),
//                anyCellSet, cellAt and setCells; kEnumerated, the most open
//                cells it takes (used by Search.h).
//
// Representation: a Board keeps, for each digit and each band of three rows,
// a 27-bit word of the cells where the digit may still stand (cand, padded
// to kDigitWords words a band), and the cells still open; where the digits
// go in groups, also what each word looked like when it was last narrowed
// (seen), so that only what changed is looked at again.
//
// Propagation (Board::propagate): per digit and band, the three box-rows
// that hold the digit must form a permutation of rows and boxes, which takes
// out locked candidates and settles hidden singles (narrowBands); the same
// per digit and stack for box-columns (narrowStacks); then naked singles;
// last, on boards with many open cells, what the digits left in each box-row
// and box-column tell of several digits at once (narrowMiniLines). It runs
// until nothing changes, or a cell, a unit or a mini-line has too few
// digits left. The digits go through these steps in groups, a digit a lane
// of DigitLanes: on the avx2, sse2 and neon paths digits 1 to 8 together
// and digit 9 as one plain word, on the portable path each digit alone.
// Where the lanes hold all nine (kNineAtOnce, the avx512 path), the three
// bands' words stay in registers instead, side by side, and each round
// applies every step once (propagateAllNine).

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
using search::kPlacementTable;
using search::kRow;
using search::kTopOfThree;
using search::kUnitTable;
using search::smaller;

//=============================================================================
// Groups of digits in lanes
//=============================================================================

// A single digit's lane is a plain word; its mask is all ones or 0. (Where
// all nine digits go at once, no group is a single digit.)
[[maybe_unused]] std::uint32_t equal(std::uint32_t a, std::uint32_t b) {
  return a == b ? ~0u : 0u;
}
[[maybe_unused]] std::uint32_t digitMask(std::uint32_t mask) {
  return mask & 1;
}

// The lanes of a group L, and the mask of those that hold digits.
template <class L>
constexpr int kWidth = sizeof(L) / sizeof(std::uint32_t);
template <class L>
constexpr std::uint32_t kAllDigits = ~(~0u << std::min(kWidth<L>, 9));
// Whether the path's lanes hold all nine digits.
constexpr bool kNineAtOnce = kWidth<DigitLanes> >= 9;

template <class L>
L splat(std::uint32_t x) {
  return L{} | x;
}
// Whether every digit's lane of x equals the one of y; whether some digit's
// lane of x is 0; whether every one is.
template <class L>
bool same(L x, L y) {
  return (digitMask(equal(x, y)) & kAllDigits<L>) == kAllDigits<L>;
}
template <class L>
bool anyZero(L x) {
  return (digitMask(equal(x, splat<L>(0))) & kAllDigits<L>) != 0;
}
template <class L>
bool allZero(L x) {
  return same(x, splat<L>(0));
}

// Digits d + 1 to d + kWidth<L> of a band's words, as lanes; and back.
template <class L>
L digitsOf(const DigitWords& words, int d) {
  L x;
  std::memcpy(&x, words + d, sizeof x);
  return x;
}
template <class L>
void setDigits(DigitWords& words, int d, L x) {
  std::memcpy(words + d, &x, sizeof x);
}

// Calls narrow(L{}, d) for each group of digits the path narrows together,
// digits d + 1 to d + kWidth<L>, in order: all nine at once where the lanes
// hold them, else groups of DigitLanes, then the digits left over one by
// one. False as soon as narrow answers false.
template <class Narrow>
bool forEachGroup(Narrow narrow) {
  if constexpr (kNineAtOnce) {
    return narrow(DigitLanes{}, 0);
  } else {
    constexpr int grouped = 9 / kWidth<DigitLanes> * kWidth<DigitLanes>;
    for (int d = 0; d < grouped; d += kWidth<DigitLanes>) {
      if (!narrow(DigitLanes{}, d)) return false;
    }
    for (int d = grouped; d < 9; ++d) {
      if (!narrow(std::uint32_t{}, d)) return false;
    }
    return true;
  }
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

// The box-rows in which a band word has cells: box-row (r, s), the cells
// 9r + 3s to 9r + 3s + 2, at bit 9r + 3s.
template <class L>
L boxRowsOf(L word) {
  return (word | word >> 1 | word >> 2) & kFirstOfThree;
}
// Within a band, a digit stands once in each row and once in each box, so
// the three box-rows (the 3 cells a row shares with a box) that hold it
// form a permutation. Of a band's words w, the box-rows that lie on one, by
// bit logic: box-row (r, s) lies on a permutation when rows r + 1 and
// r + 2 hold boxes s + 1 and s + 2, one each, either way round. (A
// rotation of an AND is the AND of the rotations, so the row turns are
// taken after the ANDs, three rotations rather than four.) 0 in a lane
// whose digit has none.
template <class L>
L boxRowsOnPermutation(L w) {
  const L rows = boxRowsOf(w);
  const L s1 = nextBox(rows), s2 = nextBox(s1);
  return rows & nextBand((s1 & nextBand(s2)) | (s2 & nextBand(s1)));
}
// The cells of the box-rows in boxRows.
template <class L>
L cellsOfBoxRows(L boxRows) {
  return boxRows | boxRows << 1 | boxRows << 2;
}
// The rows of a band's words with one cell left, that cell.
template <class L>
L rowSingles(L w) {
  L singles = splat<L>(0);
  for (int r = 0; r < 3; ++r) {
    const L row = w & (kRow << 9 * r);
    singles |= equal(row & (row - 1), splat<L>(0)) & row;
  }
  return singles;
}
// The columns of each band that hold the digit: bit 9 * b + 3 * t + k is
// column 3 * t + k of band b. Per stack t, bits (b, k) form a 3x3 matrix of
// box-columns, whose permutations the digit must follow.
template <class L>
L bandColumns(L band0, L band1, L band2) {
  return columnsOf(band0) | columnsOf(band1) << 9 | columnsOf(band2) << 18;
}
// Of those, the box-columns on a permutation: the other two bands hold the
// other two columns of the stack, one each, either way round.
template <class L>
L boxColumnsOnPermutation(L all) {
  const L c1 = nextColumn(all), c2 = nextColumn(c1);
  return all & nextBand((c1 & nextBand(c2)) | (c2 & nextBand(c1)));
}
// Whether each band keeps a column in each stack (bit 3j of the 3-bit
// groups' OR): else a stack has no permutation left.
template <class L>
bool everyStackHeld(L boxColumns) {
  const L groups =
      (boxColumns | boxColumns >> 1 | boxColumns >> 2) & kFirstOfThree;
  return same(groups, splat<L>(kFirstOfThree));
}

//=============================================================================
// The board and its propagation
//=============================================================================

// The fewest open cells of a board that propagation narrows by mini-lines
// (below): on boards with fewer, it cost more on the benchmark sets than it
// saved. Down to 45 it costs them nothing, and on grids with many solutions
// it keeps the ordered search out of boards without one that took it
// milliseconds to refute cell by cell. The searches narrow their start by them
// whatever its open cells: once, that costs little, and a grid without a
// solution for want of cells for several digits may show it only after its
// first placements.
constexpr int kMiniLinesOpen = 45;

// Whether word has exactly two bits set.
bool twoBits(std::uint32_t word) {
  const std::uint32_t rest = word & (word - 1);
  return rest != 0 && (rest & (rest - 1)) == 0;
}

// The digits left in a band's cell k, bit d for digit d + 1, where
// words[d] holds digit d + 1's cells: digits 2j + 1 and 2j + 2 in the low
// and high halves of one 64-bit word, read two at a time. In loops over
// many cells that takes fewer instructions than nine tests (3 % fewer in
// mostTellingPair), which take fewer where one cell is read.
std::uint32_t cellDigitsOf(const DigitWords& words, int k) {
  std::uint32_t digits = (words[8] >> k & 1) << 8;
  for (int j = 0; j < 4; ++j) {
    std::uint64_t two;
    std::memcpy(&two, &words[2 * j], sizeof two);
    two = two >> k & 0x100000001u;
    digits |= static_cast<std::uint32_t>(two | two >> 31) << 2 * j;
  }
  return digits;
}

// Of the cells with two digits left (pairCells, per band; cand[b][d] holds
// digit d + 1's cells of band b), the one whose digits, settled either way,
// tell most: its open peers that hold one of them, twice more those of
// them that are pairs, which that digit settles. The first such in
// row-major order, as its cell 27 * b + k; -1 when there is no pair. Pair
// by pair: a path with a faster way defines a plain function of the same
// parameters, which overload resolution prefers to this template.
template <class Cells>
int mostTellingPair(const DigitWords (&cand)[3], const Cells& pairCells) {
  int most = -1, cell = -1;
  for (int b = 0; b < 3; ++b) {
    for (std::uint32_t cells = pairCells[b]; cells != 0; cells &= cells - 1) {
      const int k = lowestBit(cells);
      const std::uint32_t digits = cellDigitsOf(cand[b], k);
      const int one = lowestBit(digits);
      const int other = lowestBit(digits & (digits - 1));
      const auto& peers = kPeerTable.peers[27 * b + k];
      // A settled peer holds neither digit: its own went from the cell.
      std::uint32_t told[3], settled[3];
      for (int t = 0; t < 3; ++t) {
        told[t] = (cand[t][one] | cand[t][other]) & peers[t];
        settled[t] = told[t] & pairCells[t];
      }
      const int tells = countBitsPlusTwice(told, settled);
      if (tells > most) {
        most = tells;
        cell = 27 * b + k;
      }
    }
  }
  return cell;
}

// A cell, as its band and its bit in the band.
struct Place {
  int b;
  std::uint32_t bit;
};

// What propagation in groups of digits keeps of the words it narrowed last.
struct NarrowedWords {
  // cand[b][d] as it was when that band was last narrowed: where the two
  // differ, deductions may be left to make.
  std::uint32_t words[3][kDigitWords];
  // The columns of each band that held digit d + 1 when its stacks were last
  // narrowed, band b at bits 9 * b + column: unchanged, they tell nothing new.
  std::uint32_t columns[kDigitWords];

  // Before the first propagation: every word and column is new.
  void reset() {
    for (auto& band : words) {
      for (auto& word : band) word = 0;
    }
    for (auto& digit : columns) digit = ~0u;  // never a real mask
  }
};
// Where all nine digits go at once, propagation keeps nothing between
// propagations.
struct NothingNarrowed {
  void reset() {}
};

// The state of a search: which digits may still stand where.
struct Board {
  // Bit k of cand[b][d]: digit d + 1 stands or may still stand in cell
  // 27 * b + k. A cell whose digit is settled keeps only that digit's bit.
  // The words past the ninth are 0.
  std::uint32_t cand[3][kDigitWords];
  // Bit k of open[b]: cell 27 * b + k has no settled digit yet.
  std::uint32_t open[3];
  std::conditional_t<kNineAtOnce, NothingNarrowed, NarrowedWords> seen;

  // Settles digit d + 1 in the open cell (b, bit): no other digit there, and
  // no d + 1 anywhere else in its row, column and box.
  void place(int d, int b, std::uint32_t bit) {
    for (int e = 0; e < 9; ++e) cand[b][e] &= ~bit;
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
  // box-column permutations; per cell, naked singles; and on boards with at
  // least miniLinesOpen open cells, the mini-lines. False when a cell, a
  // mini-line or a digit in some unit has no place left.
  bool propagate(int miniLinesOpen = kMiniLinesOpen);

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

  // The digits left in cell (b, bit): bit d for digit d + 1 (as
  // cellDigitsOf, for one cell).
  std::uint32_t digitsAt(int b, std::uint32_t bit) const {
    std::uint32_t digits = 0;
    for (int d = 0; d < 9; ++d)
      digits |= static_cast<std::uint32_t>((cand[b][d] & bit) != 0) << d;
    return digits;
  }

  // The open cells of band b with exactly two digits left, by bit-sliced
  // digit counts per cell: at least one, two, three digits left.
  std::uint32_t pairs(int b) const {
    std::uint32_t one = 0, two = 0, three = 0;
    for (int d = 0; d < 9; ++d) {
      const std::uint32_t digit = cand[b][d];
      three |= two & digit;
      two |= one & digit;
      one |= digit;
    }
    return open[b] & two & ~three;
  }

  // An open cell with the fewest digits left, to branch on; among cells
  // with two, the one whose digits tell most of its peers. There must be an
  // open cell.
  void fewestDigits(int& b, std::uint32_t& bit) const;

  // The cell with two digits left and the fewest open peers: where the
  // board is most settled, and a contradiction nearest. False when no cell
  // has two.
  bool tightestPair(int& b, std::uint32_t& bit) const;

  // Calls visit(d, places) for each digit d + 1 and row, column or box
  // where it has exactly two open cells left, `places`; stops when visit
  // answers false, and answers whether it ran to the end.
  template <class Visit>
  bool forEachTwoPlaces(Visit visit) const;

  // Whether each digit can still take nine cells, one in every row, column
  // and box: propagation sees that per band and per stack, but not over the
  // whole grid, where a digit with two places left in many units may have
  // none.
  bool eachDigitFits() const;

  // Whether in every row, column and box each digit can have a cell of its
  // own: false when some digits have fewer cells left between them than
  // they are, which propagation sees only where they are three in a
  // mini-line. The board must be propagated.
  bool unitsHaveRoom() const;

  // Takes out of each row, column and box's open cells the digits that
  // would leave the unit's other digits without a cell each; `changed`
  // says whether it took any. With digits 1, 2, 3 and 9 left for four cells
  // of a row, say, 9 leaves the row's other cells, which propagation sees
  // only where the four are in one mini-line. False when some unit has no
  // room (as unitsHaveRoom). The board must be propagated.
  bool narrowUnits(bool& changed);

 private:
  // Propagation in groups of digits, with what it narrowed last kept in
  // `last` (the board's seen); and with all nine at once.
  template <class Narrowed>
  bool propagateInGroups(Narrowed& last, int miniLinesOpen);
  template <class L>
  bool propagateAllNine(int miniLinesOpen);
  // The deductions for the group of digits d + 1 to d + kWidth<L>, one a
  // lane: in band b, or in the three stacks. False on a contradiction.
  template <class L, class Narrowed>
  bool narrowBands(L lanes, Narrowed& last, int b, int d);
  template <class Narrowed>
  bool narrowBands(std::uint32_t lane, Narrowed& last, int b, int d);
  template <class L, class Narrowed>
  bool narrowStacks(Narrowed& last, int d);
  // The deductions over several digits at once, on the box-rows and
  // box-columns; `changed` says whether they removed any candidate.
  bool narrowMiniLines(bool& changed);

  // The open peers of band b's cell k.
  int openPeers(int b, int k) const {
    const std::uint32_t* peers = kPeerTable.peers[27 * b + k];
    const std::uint32_t cells[3] = {peers[0] & open[0], peers[1] & open[1],
                                    peers[2] & open[2]};
    return countBits(cells);
  }
};

template <class L, class Narrowed>
bool Board::narrowBands(L /*lanes*/, Narrowed& last, int b, int d) {
  const L w = digitsOf<L>(cand[b], d);
  const L kept = boxRowsOnPermutation(w);
  if (anyZero(kept)) return false;
  const L now = w & cellsOfBoxRows(kept);
  setDigits(last.words[b], d, now);
  // A row left with one open cell: a hidden single. (So is a box left with
  // one cell: the permutations leave its row only that cell.) The narrowing
  // already took the digit out of the rest of its row and box, so settling
  // it only takes the other digits out of the cell and the digit out of its
  // column in the other bands; narrowing again would change nothing.
  const L singles = rowSingles(now) & open[b];
  if (allZero(singles)) {
    setDigits(cand[b], d, now);
    return true;
  }
  std::uint32_t settled, twice;
  foldDigits(singles, settled, twice);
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
template <class Narrowed>
bool Board::narrowBands(std::uint32_t /*lane*/, Narrowed& last, int b, int d) {
  const std::uint32_t w = cand[b][d];
  const int boxRows = kBandTable.boxesOfRow[w & kRow] |
                      kBandTable.boxesOfRow[(w >> 9) & kRow] << 3 |
                      kBandTable.boxesOfRow[w >> 18] << 6;
  const int kept = kBandTable.onPermutation[boxRows];
  if (kept == 0) return false;
  const std::uint32_t now = w & kBandTable.cellsOf[kept];
  cand[b][d] = last.words[b][d] = now;
  // Hidden singles, as above.
  std::uint32_t singles = 0;
  for (int r = 0; r < 3; ++r) {
    const std::uint32_t row = now & (kRow << 9 * r);
    singles |= (row & (row - 1)) == 0 ? row : 0;
  }
  singles &= open[b];
  if (singles == 0) return true;
  open[b] &= ~singles;
  for (int e = 0; e < 9; ++e) cand[b][e] &= ~singles;
  cand[b][d] = now;
  const std::uint32_t columns = spreadColumns(columnsOf(singles));
  for (int k = 0; k < 3; ++k) {
    if (k != b) cand[k][d] &= ~columns;
  }
  return true;
}

template <class L, class Narrowed>
bool Board::narrowStacks(Narrowed& last, int d) {
  const L words[3] = {digitsOf<L>(cand[0], d), digitsOf<L>(cand[1], d),
                      digitsOf<L>(cand[2], d)};
  const L all = bandColumns(words[0], words[1], words[2]);
  if (same(all, digitsOf<L>(last.columns, d))) return true;
  const L kept = boxColumnsOnPermutation(all);
  if (!everyStackHeld(kept)) return false;
  setDigits(last.columns, d, kept);
  const L dropped = all & ~kept;
  if (allZero(dropped)) return true;
  for (int b = 0; b < 3; ++b) {
    setDigits(cand[b], d, words[b] & ~spreadColumns((dropped >> 9 * b) & kRow));
  }
  return true;
}

// A mini-line is a box-row or a box-column: the three cells a row or a
// column shares with a box. Its three cells hold three different digits, so
// it must have at least three digits left; when exactly three are left, it
// takes all three, and its mates (the other mini-lines of its row or column,
// and of its box) lose them; when three digits must stand in it (each has no
// other place left in its box, or in its line), it takes those three, and
// loses every other digit. Each of these sees what no digit alone shows:
// three digits left only for two cells of a box, say.
//
// The 27 mini-lines of one kind are bits of one word per digit, as three
// 3x3 matrices: box-row (row r of band b, box s) at bit 9 * r + 3 * s + b,
// box-column (band b, column 3 * t + k) at bit 9 * b + 3 * t + k. Its mates
// in one direction are the bit's turns by nextBand (other rows of the box, or
// other bands of the column); in the other, by nextBoxOfRow (other boxes of
// the row) or nextColumn (other columns of the box).
template <class L>
L nextBoxOfRow(L boxRows) {
  return ((boxRows >> 3) & (kFirstOfRows * 0x3F)) |
         ((boxRows << 6) & (kFirstOfRows * 0x1C0));
}
// The mini-lines a digit held in `lines` must stand in: those alone in one
// direction or the other. Its mates, of the mini-lines in `lines`.
template <class L, L (*turn)(L)>
L neededOf(L lines) {
  const L across = nextBand(lines) | nextBand(nextBand(lines));
  const L along = turn(lines) | turn(turn(lines));
  return lines & ~(across & along);
}
template <class L, L (*turn)(L)>
L matesOf(L lines) {
  return nextBand(lines) | nextBand(nextBand(lines)) | turn(lines) |
         turn(turn(lines));
}

// Of the mini-lines of one kind, given each digit's held and needed ones:
// those that take the three digits left them, and those that must take the
// three digits needed there; false when one has fewer than three left, or
// more than three needed.
bool miniLinesTaken(const DigitWords& held, const DigitWords& needed,
                    std::uint32_t& takesLeft, std::uint32_t& takesNeeded) {
  // Per mini-line, at least 1, 2, 3 and 4 digits left, and needed.
  std::uint32_t left1 = 0, left2 = 0, left3 = 0, left4 = 0;
  std::uint32_t needed1 = 0, needed2 = 0, needed3 = 0, needed4 = 0;
  for (int d = 0; d < 9; ++d) {
    left4 |= left3 & held[d];
    left3 |= left2 & held[d];
    left2 |= left1 & held[d];
    left1 |= held[d];
    needed4 |= needed3 & needed[d];
    needed3 |= needed2 & needed[d];
    needed2 |= needed1 & needed[d];
    needed1 |= needed[d];
  }
  takesLeft = left3 & ~left4;
  takesNeeded = needed3;
  return (~left3 & kBand) == 0 && needed4 == 0;
}

bool Board::narrowMiniLines(bool& changed) {
  // Per digit, the box-rows and box-columns it is held in, and needed in.
  DigitWords rows, rowsNeeded, columns, columnsNeeded;
  forEachGroup([&](auto lanes, int d) {
    using L = decltype(lanes);
    const L w[3] = {digitsOf<L>(cand[0], d), digitsOf<L>(cand[1], d),
                    digitsOf<L>(cand[2], d)};
    const L r = boxRowsOf(w[0]) | boxRowsOf(w[1]) << 1 | boxRowsOf(w[2]) << 2;
    const L c = bandColumns(w[0], w[1], w[2]);
    setDigits(rows, d, r);
    setDigits(rowsNeeded, d, neededOf<L, nextBoxOfRow<L>>(r));
    setDigits(columns, d, c);
    setDigits(columnsNeeded, d, neededOf<L, nextColumn<L>>(c));
    return true;
  });
  std::uint32_t rowsTakeLeft, rowsTakeNeeded, columnsTakeLeft,
      columnsTakeNeeded;
  if (!miniLinesTaken(rows, rowsNeeded, rowsTakeLeft, rowsTakeNeeded) ||
      !miniLinesTaken(columns, columnsNeeded, columnsTakeLeft,
                      columnsTakeNeeded))
    return false;
  // Each digit leaves the mini-lines that take three needed digits but not
  // it, and the mates of those that take it among the three left them.
  forEachGroup([&](auto lanes, int d) {
    using L = decltype(lanes);
    const L r = digitsOf<L>(rows, d), c = digitsOf<L>(columns, d);
    const L rowsGone =
        r & ((splat<L>(rowsTakeNeeded) & ~digitsOf<L>(rowsNeeded, d)) |
             matesOf<L, nextBoxOfRow<L>>(r & rowsTakeLeft));
    const L columnsGone =
        c & ((splat<L>(columnsTakeNeeded) & ~digitsOf<L>(columnsNeeded, d)) |
             matesOf<L, nextColumn<L>>(c & columnsTakeLeft));
    if (allZero(rowsGone | columnsGone)) return true;
    changed = true;
    for (int b = 0; b < 3; ++b) {
      const L boxRows = (rowsGone >> b) & kFirstOfThree;
      const L gone = boxRows | boxRows << 1 | boxRows << 2 |
                     spreadColumns((columnsGone >> 9 * b) & kRow);
      setDigits(cand[b], d, digitsOf<L>(cand[b], d) & ~gone);
    }
    return true;
  });
  return true;
}

// Finds a cell for digit d among those in places[d] and not yet in tried,
// moving the digits already given cells along as needed (an augmenting
// path); owner[k] is the digit given cell k, of the cells in taken.
bool findCell(const DigitWords& places, int d, std::uint32_t& taken,
              std::uint32_t& tried, int (&owner)[9]) {
  for (std::uint32_t free = places[d] & ~tried; free != 0; free &= free - 1) {
    const int k = lowestBit(free);
    tried |= 1u << k;
    if ((taken >> k & 1) == 0) {
      taken |= 1u << k;
    } else if (!findCell(places, owner[k], taken, tried, owner)) {
      continue;
    }
    owner[k] = d;
    return true;
  }
  return false;
}

// The places of each digit in each unit, places[u][d], bit k: digit d + 1
// may stand in the open cell k of unit u: rows 0 to 8 (cell k in column k),
// columns 9 to 17 (in row k), boxes 18 to 26 (in row k / 3 of the box,
// column k % 3). On a propagated board, a settled cell's digit has no open
// place left in its units, so the digits with places in a unit are those
// it has yet to take, as many as its open cells.
using UnitPlaces = DigitWords[27];
// Each group of digits goes in its lanes, a unit's words being laid out as
// a band's.
void unitPlacesOf(const Board& board, UnitPlaces& places) {
  forEachGroup([&board, &places](auto lanes, int d) {
    using L = decltype(lanes);
    L columns[9] = {};
    for (int b = 0; b < 3; ++b) {
      const L w = digitsOf<L>(board.cand[b], d) & board.open[b];
      for (int r = 0; r < 3; ++r)
        setDigits(places[3 * b + r], d, w >> 9 * r & kRow);
      for (int s = 0; s < 3; ++s) {
        // Box s's three box-rows, bits 0-2, 9-11 and 18-20, moved together.
        const L rows = w >> 3 * s & 0x1C0E07;
        setDigits(places[18 + 3 * b + s], d,
                  (rows | rows >> 6 | rows >> 12) & kRow);
      }
      for (int c = 0; c < 9; ++c) {
        // Column c's three cells, bits 0, 9 and 18, moved to 0, 1 and 2.
        const L cells = w >> c & 0x40201;
        columns[c] |= ((cells | cells >> 8 | cells >> 16) & 7) << 3 * b;
      }
    }
    for (int c = 0; c < 9; ++c) setDigits(places[9 + c], d, columns[c]);
    return true;
  });
}

// Gives each digit of a unit with places a cell of its own, moving others
// along where its places are taken: owner[k], the digit given cell k, of
// the cells in `taken`. False when some digit is left without one.
bool giveCells(const DigitWords& unit, int (&owner)[9], std::uint32_t& taken) {
  taken = 0;
  for (int d = 0; d < 9; ++d) {
    const std::uint32_t free = unit[d] & ~taken;
    std::uint32_t tried = 0;
    if (free != 0) {
      const int k = lowestBit(free);
      owner[k] = d;
      taken |= 1u << k;
    } else if (unit[d] != 0 && !findCell(unit, d, taken, tried, owner)) {
      return false;
    }
  }
  return true;
}

bool Board::unitsHaveRoom() const {
  UnitPlaces places;
  unitPlacesOf(*this, places);
  for (const auto& unit : places) {
    int owner[9] = {};
    std::uint32_t taken;
    if (!giveCells(unit, owner, taken)) return false;
  }
  return true;
}

bool Board::narrowUnits(bool& changed) {
  UnitPlaces places;
  unitPlacesOf(*this, places);
  for (int u = 0; u < 27; ++u) {
    const auto& unit = places[u];
    int owner[9] = {};
    std::uint32_t taken, unitCells = 0;
    if (!giveCells(unit, owner, taken)) return false;
    // A cell no digit of the unit is given (none on a propagated board)
    // leaves the unit as it is.
    for (int d = 0; d < 9; ++d) unitCells |= unit[d];
    if (taken != unitCells) continue;
    // The digit given cell k may move into moves[k], if the digit given
    // that cell moves along in turn, and so on. It may stand in one of them
    // only if the moves can lead back to k: only into the cells of k's
    // strongly connected set of moves, found as the cells that k's moves
    // reach and that reach k.
    std::uint32_t moves[9] = {};
    for (std::uint32_t cells = taken; cells != 0; cells &= cells - 1) {
      const int k = lowestBit(cells);
      moves[k] = unit[owner[k]] & ~(1u << k);
    }
    for (std::uint32_t left = taken; left != 0;) {
      const std::uint32_t first = left & (0u - left);
      std::uint32_t ahead = first;
      for (std::uint32_t front = first; front != 0;) {
        std::uint32_t next = 0;
        for (std::uint32_t cells = front; cells != 0; cells &= cells - 1)
          next |= moves[lowestBit(cells)];
        front = next & left & ~ahead;
        ahead |= front;
      }
      // Of those, the cells whose moves lead back: a path back to first
      // from a cell ahead of it stays ahead.
      std::uint32_t set = first;
      for (bool grew = true; grew;) {
        grew = false;
        for (std::uint32_t cells = ahead & ~set; cells != 0;
             cells &= cells - 1) {
          if ((moves[lowestBit(cells)] & set) != 0) {
            set |= cells & (0u - cells);
            grew = true;
          }
        }
      }
      for (std::uint32_t cells = set; cells != 0; cells &= cells - 1) {
        const int from = lowestBit(cells);
        for (std::uint32_t gone = moves[from] & ~set; gone != 0;
             gone &= gone - 1) {
          const int k = lowestBit(gone);
          // Cell k of the unit, as its band and bit.
          int b;
          std::uint32_t bit;
          if (u < 9) {
            b = u / 3;
            bit = 1u << (9 * (u % 3) + k);
          } else if (u < 18) {
            b = k / 3;
            bit = 1u << (9 * (k % 3) + u - 9);
          } else {
            b = (u - 18) / 3;
            bit = 1u << (9 * (k / 3) + 3 * ((u - 18) % 3) + k % 3);
          }
          remove(owner[from], b, bit);
          changed = true;
        }
      }
      left &= ~set;
    }
  }
  return true;
}

bool Board::eachDigitFits() const {
  // Per band, the ways (kPlacementTable) the digit's cells there can take:
  // for each way the band's rows can share out its boxes (rowOf[t], the row
  // that takes box t), the ways whose column in each stack is one that row
  // has left in that box.
  constexpr int kRowsOfBoxes[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2},
                                      {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
  const auto& inStack = kPlacementTable.inStack;
  for (int d = 0; d < 9; ++d) {
    std::uint32_t ways[3];
    for (int b = 0; b < 3; ++b) {
      const std::uint32_t w = cand[b][d];
      ways[b] = 0;
      for (const auto& rowOf : kRowsOfBoxes) {
        ways[b] |= inStack[0][w >> 9 * rowOf[0] & 7] &
                   inStack[1][w >> (9 * rowOf[1] + 3) & 7] &
                   inStack[2][w >> (9 * rowOf[2] + 6) & 7];
      }
    }
    // A way of the first band, one of the second apart from it, and the
    // third band's way that takes the columns they leave.
    bool fits = false;
    for (std::uint32_t first = ways[0]; first != 0 && !fits;
         first &= first - 1) {
      const int i = lowestBit(first);
      for (std::uint32_t second = ways[1] & kPlacementTable.apart[i];
           second != 0 && !fits; second &= second - 1)
        fits = (ways[2] >> kPlacementTable.rest[i][lowestBit(second)] & 1) != 0;
    }
    if (!fits) return false;
  }
  return true;
}

void Board::fewestDigits(int& b, std::uint32_t& bit) const {
  // Of the pairs, the one that tells most (mostTellingPair). Against the
  // most open peers alone, under a limit of 2 that took a fifth fewer
  // branchings on the hard sets (a quarter on top1465), and up to a sixth
  // fewer for the smallest.
  std::uint32_t pairCells[3];
  for (int band = 0; band < 3; ++band) pairCells[band] = pairs(band);
  const int pair = mostTellingPair(cand, pairCells);
  if (pair >= 0) {
    b = pair / 27;
    bit = 1u << pair % 27;
    return;
  }
  // Without a pair, the first open cell in row-major order with the fewest
  // digits: with three as a rule (or one, where branch and bound took out
  // digits above its bound), found by bit-sliced counts as pairs() finds
  // two; else cell by cell. On the hunted grids, one board in thirteen
  // that the searches branch on has no pair.
  std::uint32_t ones[3], threes[3];
  for (int band = 0; band < 3; ++band) {
    std::uint32_t one = 0, two = 0, three = 0, four = 0;
    for (int d = 0; d < 9; ++d) {
      const std::uint32_t digit = cand[band][d];
      four |= three & digit;
      three |= two & digit;
      two |= one & digit;
      one |= digit;
    }
    ones[band] = open[band] & one & ~two;
    threes[band] = open[band] & three & ~four;
  }
  for (const std::uint32_t* cells : {ones, threes}) {
    for (int band = 0; band < 3; ++band) {
      if (cells[band] != 0) {
        b = band;
        bit = cells[band] & (0u - cells[band]);
        return;
      }
    }
  }
  int fewest = 10;
  for (int band = 0; band < 3; ++band) {
    for (std::uint32_t cells = open[band]; cells != 0; cells &= cells - 1) {
      const std::uint32_t cell = cells & (0u - cells);
      int count = 0;
      for (int d = 0; d < 9; ++d) count += (cand[band][d] & cell) != 0;
      if (count < fewest) {
        fewest = count;
        b = band;
        bit = cell;
      }
    }
  }
}

bool Board::tightestPair(int& b, std::uint32_t& bit) const {
  int fewestPeers = 21;  // more than a cell has
  for (int band = 0; band < 3; ++band) {
    for (std::uint32_t cells = pairs(band); cells != 0; cells &= cells - 1) {
      const int k = lowestBit(cells);
      const int peers = openPeers(band, k);
      if (peers < fewestPeers) {
        fewestPeers = peers;
        b = band;
        bit = 1u << k;
      }
    }
  }
  return fewestPeers <= 20;
}

template <class Visit>
bool Board::forEachTwoPlaces(Visit visit) const {
  for (int d = 0; d < 9; ++d) {
    const std::uint32_t w[3] = {cand[0][d] & open[0], cand[1][d] & open[1],
                                cand[2][d] & open[2]};
    for (int b = 0; b < 3; ++b) {
      // Row r of the band, and box s: bits 0-2, 9-11 and 18-20 moved along.
      for (int unit = 0; unit < 6; ++unit) {
        const std::uint32_t cells =
            w[b] & (unit < 3 ? kRow << 9 * unit : 0x1C0E07u << 3 * (unit - 3));
        if (!twoBits(cells)) continue;
        const Place places[2] = {{b, cells & (0u - cells)},
                                 {b, cells & (cells - 1)}};
        if (!visit(d, places)) return false;
      }
    }
    for (int c = 0; c < 9; ++c) {
      // Column c: bit 3 * b + r of `cells` for row r of band b.
      std::uint32_t cells = 0;
      for (int b = 0; b < 3; ++b)
        cells |= ((w[b] >> c & 0x40201u) * 0x10101u >> 16 & 7) << 3 * b;
      if (!twoBits(cells)) continue;
      Place places[2];
      for (Place& place : places) {
        const int k = lowestBit(cells);
        cells &= cells - 1;
        place = {k / 3, 1u << (9 * (k % 3) + c)};
      }
      if (!visit(d, places)) return false;
    }
  }
  return true;
}

bool Board::propagate(int miniLinesOpen) {
  if constexpr (kNineAtOnce) {
    return propagateAllNine<DigitLanes>(miniLinesOpen);
  } else {
    return propagateInGroups(seen, miniLinesOpen);
  }
}

template <class Narrowed>
bool Board::propagateInGroups(Narrowed& last, int miniLinesOpen) {
  for (;;) {
    // Each group whose words changed since they were last narrowed is
    // narrowed in the bands that changed, then in its stacks.
    bool narrowed = false;
    const bool consistent =
        forEachGroup([this, &last, &narrowed](auto lanes, int d) {
          using L = decltype(lanes);
          bool changed = false;
          for (int b = 0; b < 3; ++b) {
            if (same(digitsOf<L>(cand[b], d), digitsOf<L>(last.words[b], d)))
              continue;
            changed = true;
            if (!narrowBands(lanes, last, b, d)) return false;
          }
          narrowed = narrowed || changed;
          return !changed || narrowStacks<L>(last, d);
        });
    if (!consistent) return false;
    if (narrowed) continue;

    // Naked singles: bit-sliced digit counts per cell, `once` for at least
    // one digit left, `twice` for at least two.
    bool placed = false;
    for (int b = 0; b < 3; ++b) {
      if (open[b] == 0) continue;
      std::uint32_t once = 0, twice = 0;
      for (int d = 0; d < 9; ++d) {
        twice |= once & cand[b][d];
        once |= cand[b][d];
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
    if (placed) continue;

    // Last, what several digits at once tell, on boards with many open
    // cells: below them the search meets its contradictions soon anyway. A
    // settled board, whatever it was asked, is a solution already.
    const int left = countBits(open);
    if (left == 0 || left < miniLinesOpen) return true;
    bool changed = false;
    if (!narrowMiniLines(changed)) return false;
    if (!changed) return true;
  }
}

// The same deductions with all nine digits in the lanes of L: each band's
// words stay in a register between the steps, and each round takes the
// three bands side by side through the box-row permutations and hidden
// singles (as narrowBands), then the box-column permutations (as
// narrowStacks), then the naked singles, whether they changed or not. The
// three bands' chains of dependent instructions then overlap, and no step
// waits on a word just stored, where narrowing in groups only what changed
// would. A round that settles no cell and drops no box-column leaves words
// that the permutations leave as they are: the mini-lines come next. On
// the avx512 path, against narrowing in groups (digits 1 to 8 in eight
// lanes, digit 9 in a plain word), solveFirst took 0.78-0.81 of the time
// on 17-clue, top1465, 1905 and 1106, and the uniqueness check 0.78-0.82;
// serg's puzzles, whose boards propagate in a round or two, 0.90.
template <class L>
bool Board::propagateAllNine(int miniLinesOpen) {
  L w[3] = {digitsOf<L>(cand[0], 0), digitsOf<L>(cand[1], 0),
            digitsOf<L>(cand[2], 0)};
  for (;;) {
    for (bool narrowed = true; narrowed;) {
      // The lanes of a digit left without a box-row permutation in some
      // band, and of one with a hidden single.
      std::uint32_t broken = 0, single = 0;
      L singles[3];
      for (int b = 0; b < 3; ++b) {
        const L kept = boxRowsOnPermutation(w[b]);
        broken |= digitMask(equal(kept, splat<L>(0)));
        w[b] = w[b] & cellsOfBoxRows(kept);
        singles[b] = rowSingles(w[b]) & open[b];
        single |= ~digitMask(equal(singles[b], splat<L>(0)));
      }
      if ((broken & kAllDigits<L>) != 0) return false;
      narrowed = (single & kAllDigits<L>) != 0;
      if (narrowed) {
        for (int b = 0; b < 3; ++b) {
          std::uint32_t settled, twice;
          foldDigits(singles[b], settled, twice);
          if (settled == 0) continue;
          if (twice != 0) return false;  // two digits settle the same cell
          open[b] &= ~settled;
          w[b] = w[b] & ~(~singles[b] & settled);
          const L cells = spreadColumns(columnsOf(singles[b]));
          for (int k = 0; k < 3; ++k) {
            if (k != b) w[k] = w[k] & ~cells;
          }
        }
      }
      const L all = bandColumns(w[0], w[1], w[2]);
      const L kept = boxColumnsOnPermutation(all);
      if (!everyStackHeld(kept)) return false;
      const L dropped = all & ~kept;
      if (!allZero(dropped)) {
        narrowed = true;
        for (int b = 0; b < 3; ++b)
          w[b] = w[b] & ~spreadColumns((dropped >> 9 * b) & kRow);
      }
      // Naked singles, each one's digit taken out of its peers in the lanes
      // where it stands.
      for (int b = 0; b < 3; ++b) {
        std::uint32_t once, twice;
        foldDigits(w[b], once, twice);
        if ((open[b] & ~once) != 0) return false;
        std::uint32_t cells = open[b] & ~twice;
        if (cells == 0) continue;
        open[b] &= ~cells;
        narrowed = true;
        for (; cells != 0; cells &= cells - 1) {
          const int k = lowestBit(cells);
          const auto digit = equal(w[b] & (1u << k), splat<L>(1u << k));
          // Gone when a single settled before it is its peer.
          if ((digitMask(digit) & kAllDigits<L>) == 0) return false;
          const std::uint32_t* peers = kPeerTable.peers[27 * b + k];
          for (int t = 0; t < 3; ++t)
            w[t] = w[t] & ~(digit & splat<L>(peers[t]));
        }
      }
    }
    for (int b = 0; b < 3; ++b) setDigits(cand[b], 0, w[b]);
    // Last, the mini-lines, as above.
    const int left = countBits(open);
    if (left == 0 || left < miniLinesOpen) return true;
    bool changed = false;
    if (!narrowMiniLines(changed)) return false;
    if (!changed) return true;
    for (int b = 0; b < 3; ++b) w[b] = digitsOf<L>(cand[b], 0);
  }
}

//=============================================================================
// Setting up a board, reading out a solution
//=============================================================================

// Sets up the board for grid's givens; false when two of them clash or a
// cell holds anything but 0..9.
bool setUp(const Grid& grid, Board& board) {
  // First the cells that hold a digit, by a loop without branches, and any
  // value out of range: a branch per cell would mispredict on most givens.
  std::uint32_t given[3] = {};
  std::uint32_t outside = 0;
  for (int b = 0; b < 3; ++b) {
    for (int k = 0; k < 27; ++k) {
      const auto value = static_cast<std::uint32_t>(grid[27 * b + k]);
      given[b] |= static_cast<std::uint32_t>(value != 0) << k;
      outside |= value > 9 ? 1u : 0u;
    }
  }
  if (outside != 0) return false;
  // Per digit, the cells that hold it and the cells that see one of them.
  std::uint32_t givens[9][3] = {}, seenBy[9][3] = {};
  for (int b = 0; b < 3; ++b) {
    for (std::uint32_t cells = given[b]; cells != 0; cells &= cells - 1) {
      const int k = lowestBit(cells);
      const int d = grid[27 * b + k] - 1;
      givens[d][b] |= 1u << k;
      const std::uint32_t* peers = kPeerTable.peers[27 * b + k];
      for (int band = 0; band < 3; ++band) seenBy[d][band] |= peers[band];
    }
  }
  for (int b = 0; b < 3; ++b) {
    board.open[b] = kBand & ~given[b];
    for (int d = 0; d < 9; ++d) {
      // Two givens of a digit that see each other clash.
      if ((givens[d][b] & seenBy[d][b]) != 0) return false;
      board.cand[b][d] = (board.open[b] & ~seenBy[d][b]) | givens[d][b];
    }
    for (int d = 9; d < kDigitWords; ++d) board.cand[b][d] = 0;
  }
  board.seen.reset();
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

}  // namespace
