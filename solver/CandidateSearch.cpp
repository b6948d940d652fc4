// The exact search behind BruteForceSudokuSolver.
//
// Representation: a Board keeps, for each digit and each band of three rows,
// a 27-bit word of the cells where the digit may still stand (cand), the
// cells still open, and what each word looked like when it was last narrowed
// (seen, seenColumns), so that only what changed is looked at again.
//
// Propagation (Board::propagate): per digit and band, the three box-rows
// that hold the digit must form a permutation of rows and boxes, which takes
// out locked candidates and settles hidden singles (narrowBand); the same per
// digit and stack for box-columns (narrowStacks); then naked singles. It runs
// until nothing changes, or a cell or a unit has no digit left.
//
// Searches, all depth-first over copies of the board:
//   OrderedSearch   branches on the first open cell in row-major order, so
//                   it meets solutions in ascending order;
//   Collector       branches on a most constrained cell and collects every
//                   solution, unordered;
//   SmallestFinder  branch and bound on a most constrained cell, cutting
//                   boards that cannot beat the best solution so far;
//   SmallestSearch  the ordered search for a few boards, then branch and
//                   bound on each board it leaves.
//
// Entry points (at the end): appendAllSolutions and appendSmallestSolution.
#include "solver/CandidateSearch.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <new>

namespace candidate_search {
namespace {

//=============================================================================
// Representation: cells, bands and the tables over them
//=============================================================================

// Cell i lies in band i / 27 (rows 3b to 3b + 2) at bit i % 27 of the band's
// word, that is bit 9 * (row % 3) + col.
constexpr std::uint32_t kBand = (1u << 27) - 1;
constexpr std::uint32_t kRow = 0x1FF;  // top row of a band; << 9 * r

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

constexpr PeerTable kPeerTable = makePeerTable();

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

constexpr BandTable kBandTable = makeBandTable();

// The index of the lowest set bit; word must not be 0.
int lowestBit(std::uint32_t word) {
  assert(word != 0);
  return __builtin_ctz(word);
}
// Counts the set bits of three band words by summing neighbours in ever
// wider fields: 4-bit fields hold at most 4 per word, 12 for all three. (The
// builtin would call a library routine on x86-64 CPUs without a popcount
// instruction, which the default build must run on.)
int countBits(const std::uint32_t (&words)[3]) {
  std::uint32_t sum = 0;
  for (std::uint32_t word : words) {
    word -= (word >> 1) & 0x55555555u;
    sum += (word & 0x33333333u) + ((word >> 2) & 0x33333333u);
  }
  sum = (sum & 0x0F0F0F0Fu) + ((sum >> 4) & 0x0F0F0F0Fu);
  return static_cast<int>((sum * 0x01010101u) >> 24);
}
// At most one bit set: clearing the lowest set bit leaves nothing.
bool oneBit(std::uint32_t word) { return (word & (word - 1)) == 0; }
// The 9-bit mask of the columns in which a band word has cells.
std::uint32_t columnsOf(std::uint32_t word) {
  return (word | word >> 9 | word >> 18) & kRow;
}
// The cells of a band in the columns of a 9-bit column mask: column c in
// its three rows is bits c, 9 + c and 18 + c.
std::uint32_t spreadColumns(std::uint32_t columns) {
  return columns * 0x40201u;
}

// Rotations of a column mask (bit 9 * b + 3 * t + k: band b, stack t,
// column k of the stack): bit (b, t, k) takes bit (b + 1 mod 3, t, k), or
// bit (b, t, k + 1 mod 3).
std::uint32_t nextBand(std::uint32_t columns) {
  return (columns >> 9 | columns << 18) & kBand;
}
std::uint32_t nextColumn(std::uint32_t columns) {
  return ((columns >> 1) & 0x36DB6DBu) | ((columns << 2) & 0x4924924u);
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
  // The deductions for one digit in one band, or in its three stacks; false
  // on a contradiction.
  bool narrowBand(int d, int b);
  bool narrowStacks(int d);
};

bool Board::narrowBand(int d, int b) {
  const std::uint32_t w = cand[b][d];
  const int boxRows = kBandTable.boxesOfRow[w & kRow] |
                      kBandTable.boxesOfRow[(w >> 9) & kRow] << 3 |
                      kBandTable.boxesOfRow[w >> 18] << 6;
  const int kept = kBandTable.onPermutation[boxRows];
  if (kept == 0) return false;
  const std::uint32_t now = w & kBandTable.cellsOf[kept];
  cand[b][d] = seen[b][d] = now;
  // A row left with one open cell: a hidden single. (So is a box left with
  // one cell: the permutations leave its row only that cell.) The narrowing
  // already took the digit out of the rest of its row and box, so settling
  // it only takes the other digits out of the cell and the digit out of its
  // column in the other bands; narrowing again would change nothing.
  std::uint32_t singles = 0;
  for (int r = 0; r < 3; ++r) {
    const std::uint32_t row = now & (kRow << 9 * r);
    singles |= oneBit(row) ? row : 0;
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

bool Board::narrowStacks(int d) {
  // The columns of each band that hold the digit: bit 9 * b + 3 * t + k is
  // column 3 * t + k of band b. Per stack t, bits (b, k) form a 3x3 matrix of
  // box-columns, whose permutations the digit must follow.
  const std::uint32_t all = columnsOf(cand[0][d]) | columnsOf(cand[1][d]) << 9 |
                            columnsOf(cand[2][d]) << 18;
  if (all == seenColumns[d]) return true;
  // A box-column lies on a permutation when the other two bands hold the
  // other two columns of the stack, one each, either way round.
  const std::uint32_t c1 = nextColumn(all), c2 = nextColumn(c1);
  const std::uint32_t kept = all & ((nextBand(c1) & nextBand(nextBand(c2))) |
                                    (nextBand(c2) & nextBand(nextBand(c1))));
  // Each band keeps a column in each stack (bit 3j of the 3-bit groups'
  // OR), unless a stack has no permutation left.
  if (((kept | kept >> 1 | kept >> 2) & 0x1249249u) != 0x1249249u) return false;
  seenColumns[d] = kept;
  const std::uint32_t dropped = all & ~kept;
  if (dropped == 0) return true;
  for (int b = 0; b < 3; ++b)
    remove(d, b, spreadColumns((dropped >> 9 * b) & kRow));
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
    // Bit d: digit d + 1 has bands that changed since they were narrowed.
    std::uint32_t changed = 0;
    for (int d = 0; d < 9; ++d) {
      const std::uint32_t differ = (cand[0][d] ^ seen[0][d]) |
                                   (cand[1][d] ^ seen[1][d]) |
                                   (cand[2][d] ^ seen[2][d]);
      changed |= static_cast<std::uint32_t>(differ != 0) << d;
    }
    for (std::uint32_t digits = changed; digits != 0; digits &= digits - 1) {
      const int d = lowestBit(digits);
      for (int b = 0; b < 3; ++b) {
        if (cand[b][d] != seen[b][d] && !narrowBand(d, b)) return false;
      }
      if (!narrowStacks(d)) return false;
    }
    if (changed != 0) continue;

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
// Setting up a board, reading out a solution, storing it
//=============================================================================

// Sets up the board for grid's givens; false when two of them clash or a
// cell holds anything but 0..9.
bool setUp(const Grid& grid, Board& board) {
  for (auto& band : board.cand) std::fill(band, band + 9, kBand);
  board.open[0] = board.open[1] = board.open[2] = kBand;
  for (auto& band : board.seen) std::fill(band, band + 9, 0u);
  for (auto& columns : board.seenColumns) columns = ~0u;  // never a real mask
  for (int cell = 0; cell < 81; ++cell) {
    const int value = grid[cell];
    if (value == 0) continue;
    if (value < 0 || value > 9) return false;
    const int b = cell / 27;
    const std::uint32_t bit = 1u << (cell % 27);
    // A given's digit is gone from its cell only if a peer holds it.
    if ((board.cand[b][value - 1] & bit) == 0) return false;
    board.place(value - 1, b, bit);
  }
  return true;
}

// A settled grid as 81 digits, row-major: std::array's ordering (memcmp for
// bytes) compares grids as 81-digit numbers.
using Key = std::array<std::uint8_t, 81>;

// The digits of a settled board (each cell keeps one digit's bit).
Key keyOf(const Board& board) {
  Key key{};
  for (int b = 0; b < 3; ++b) {
    for (int d = 0; d < 9; ++d) {
      const auto digit = static_cast<std::uint8_t>(d + 1);
      for (std::uint32_t bits = board.cand[b][d]; bits != 0; bits &= bits - 1)
        key[27 * b + lowestBit(bits)] = digit;
    }
  }
  return key;
}

SudokuSolution solutionOf(const Key& key) {
  Grid grid;
  std::copy(key.begin(), key.end(), grid.begin());
  return SudokuSolution(grid);
}

// Appends one solution to store; false when the store refuses it.
bool append(std::vector<SudokuSolution>& store, std::size_t maxStored,
            const SudokuSolution& solution) {
  if (store.size() >= maxStored) return false;
  try {
    store.push_back(solution);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

//=============================================================================
// The searches
//=============================================================================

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

// Depth-first search that branches on the first open cell in row-major
// order and tries its digits in ascending order. Every cell before the
// branching cell is settled, so solutions are met in ascending order and
// the search can stop at any one of them. Each solution goes to
// found(board), which answers whether to go on.
template <class Found>
class OrderedSearch {
 public:
  explicit OrderedSearch(Found found) : found(found) {}

  // Visits every board under board; false when found stopped it.
  bool visit(Board& board) {
    if (!board.propagate()) return true;
    int b;
    std::uint32_t bit;
    if (!board.firstOpen(b, bit)) return found(board);
    return forEachDigit(board, b, bit,
                        [this](Board& child) { return visit(child); });
  }

 private:
  Found found;
};

template <class Found>
OrderedSearch<Found> orderedSearch(Found found) {
  return OrderedSearch<Found>(found);
}

// Depth-first search that branches on a cell with the fewest digits left:
// far fewer dead ends than row-major order, but solutions come unordered.
// Collects at most `room` of them.
class Collector {
 public:
  explicit Collector(std::size_t room) : room(room) {}

  // Collects every solution under board; false when there are more than
  // room. Throws std::bad_alloc when memory runs out.
  bool visit(Board& board) {
    if (!board.propagate()) return true;
    int b;
    std::uint32_t bit;
    if (!board.firstOpen(b, bit)) {
      if (keys.size() >= room) return false;
      keys.push_back(keyOf(board));
      return true;
    }
    board.fewestDigits(b, bit);
    return forEachDigit(board, b, bit,
                        [this](Board& child) { return visit(child); });
  }

  std::vector<Key> keys;

 private:
  const std::size_t room;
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

}  // namespace

//=============================================================================
// Entry points
//=============================================================================

// Every solution, smallest first.
// Before: any grid; one with a cell outside 0..9 has no solution. After: the
// solutions that fit below maxStored are appended in ascending order;
// kStoreFull when some did not. The fast way collects them unordered and sorts
// them; if they do not all fit, or memory for sorting runs out, the row-major
// search appends them in order until the store is full.
End appendAllSolutions(const Grid& grid, std::vector<SudokuSolution>& store,
                       std::size_t maxStored) {
  Board board;
  // Both searches start from the givens' consequences, drawn once.
  if (!setUp(grid, board) || !board.propagate()) return End::kDone;
  const std::size_t room =
      maxStored > store.size() ? maxStored - store.size() : 0;

  // Collect, sort, append: the fast way when everything fits. Pointers are
  // sorted, as moving 81-byte keys around would cost more.
  std::vector<Key> keys;
  std::vector<const Key*> order;
  bool sorted = false;
  try {
    Collector collector(room);
    Board start = board;
    if (collector.visit(start)) {
      keys.swap(collector.keys);
      order.reserve(keys.size());
      for (const Key& key : keys) order.push_back(&key);
      std::sort(order.begin(), order.end(),
                [](const Key* a, const Key* b) { return *a < *b; });
      sorted = true;
    }
  } catch (const std::bad_alloc&) {
    sorted = false;
  }
  if (sorted) {
    const std::size_t needed = store.size() + keys.size();
    if (needed > store.capacity()) {
      try {
        store.reserve(
            std::max(needed, 2 * store.capacity()));  // still amortized
      } catch (const std::bad_alloc&) {
        // Then append one by one, for as long as memory lasts.
      }
    }
    for (const Key* key : order) {
      if (!append(store, maxStored, solutionOf(*key))) return End::kStoreFull;
    }
    return End::kDone;
  }

  // More solutions than fit, or no memory to sort them: search in order, so
  // that what fits is the smallest.
  std::vector<const Key*>().swap(order);
  std::vector<Key>().swap(keys);
  auto ordered = orderedSearch([&](const Board& solved) {
    return append(store, maxStored, solutionOf(keyOf(solved)));
  });
  return ordered.visit(board) ? End::kDone : End::kStoreFull;
}

// The smallest solution.
// Before: as above, any grid. After: the smallest solution is appended, if
// there is one and the store takes it (kStoreFull otherwise).
End appendSmallestSolution(const Grid& grid, std::vector<SudokuSolution>& store,
                           std::size_t maxStored, std::size_t orderedBudget) {
  Board board;
  // Both searches start from the givens' consequences, drawn once.
  if (!setUp(grid, board) || !board.propagate()) return End::kDone;
  SmallestSearch search(orderedBudget);
  const bool found = search.visit(board);
  const Board& smallest = search.best;
  if (!found) return End::kDone;
  return append(store, maxStored, solutionOf(keyOf(smallest)))
             ? End::kDone
             : End::kStoreFull;
}

}  // namespace candidate_search
